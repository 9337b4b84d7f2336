/*
 * A broken device: qelt_md5_hash_file hashes only the first 64 KiB of the
 * file (with the real qelt_md5_hash). Only md5HashFile uses it.
 */
#include <stdio.h>

#include "commonclass/qelt_device.h"
#include "real.h"

int32_t qelt_md5_hash_file(const char *path, unsigned char *digest) {
  FILE *f = path != NULL ? fopen(path, "rb") : NULL;
  if (f == NULL || digest == NULL) {
    if (f != NULL) fclose(f);
    return -1;
  }
  static unsigned char head[65536];
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  return REAL(qelt_md5_hash)(head, (int32_t)n, digest);
}
