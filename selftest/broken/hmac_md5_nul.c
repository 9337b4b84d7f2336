/*
 * A broken device: qelt_hmac_md5_hash treats its message and key as C texts,
 * stopping at a first NUL byte. Only hmacMd5Hash uses it.
 */
#include <string.h>

#include "commonclass/qelt_device.h"
#include "real.h"

int32_t qelt_hmac_md5_hash(const char *msg, int32_t msg_len, const char *key, int32_t key_len,
                           unsigned char *out) {
  if (msg != NULL && msg_len > 0) msg_len = (int32_t)strnlen(msg, (size_t)msg_len);
  if (key != NULL && key_len > 0) key_len = (int32_t)strnlen(key, (size_t)key_len);
  return REAL(qelt_hmac_md5_hash)(msg, msg_len, key, key_len, out);
}
