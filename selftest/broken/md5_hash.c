/*
 * A broken device for the self-test's tests: preloaded (LD_PRELOAD) ahead
 * of the device libraries, this qelt_md5_hash takes the place of theirs and
 * writes a wrong digest, as a faulty device library would. Only md5Hash
 * uses the operation, so the self-test must name md5Hash, and nothing else.
 */
#include <stddef.h>

#include "commonclass/qelt_device.h"

int32_t qelt_md5_hash(const unsigned char *data, int32_t len, unsigned char *digest) {
  if (len < 0 || (data == NULL && len > 0) || digest == NULL) return -1;
  /* The right length and the right kind of answer, the wrong bytes. */
  for (int i = 0; i < 16; i++) digest[i] = (unsigned char)(0x5a ^ (i * 17) ^ (len & 0xff));
  return 16;
}
