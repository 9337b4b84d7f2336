/*
 * A broken device: qelt_binfile_2base64 encodes only the first 4 KiB of the
 * file (with the real qelt_base64_encode). Only binfile_2base64 uses it.
 */
#include <stdio.h>
#include <string.h>

#include "commonclass/qelt_device.h"
#include "real.h"

int32_t qelt_binfile_2base64(const char *path, char **out_text) {
  if (out_text == NULL) return -1;
  *out_text = NULL;
  FILE *f = path != NULL ? fopen(path, "rb") : NULL;
  if (f == NULL) return -1;
  static char head[4096];
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  char *text = REAL(qelt_base64_encode)(head, (int32_t)n);
  if (text == NULL) return -1;
  *out_text = text;
  return (int32_t)strlen(text);
}
