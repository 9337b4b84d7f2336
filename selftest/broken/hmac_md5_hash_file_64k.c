/*
 * A broken device: qelt_hmac_md5_hash_file authenticates only the first
 * 64 KiB of the file (with the real qelt_hmac_md5_hash). Only
 * hmacMd5HashFile uses it.
 */
#include <stdio.h>
#include <string.h>

#include "commonclass/qelt_device.h"
#include "real.h"

int32_t qelt_hmac_md5_hash_file(const char *path, const unsigned char *key, int32_t key_len,
                                unsigned char *digest) {
  FILE *f = path != NULL ? fopen(path, "rb") : NULL;
  if (f == NULL || digest == NULL) {
    if (f != NULL) fclose(f);
    return -1;
  }
  static char head[65536];
  static unsigned char out[1024];
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  int32_t rc = REAL(qelt_hmac_md5_hash)(head, (int32_t)n, (const char *)key, key_len, out);
  if (rc < 16) return -1;
  memcpy(digest, out, 16);
  return 16;
}
