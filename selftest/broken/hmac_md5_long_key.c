/*
 * A broken device: qelt_hmac_md5_hash cuts a key longer than the 64-byte
 * block to its first 64 bytes instead of hashing it first. Only hmacMd5Hash
 * uses it.
 */
#include "commonclass/qelt_device.h"
#include "real.h"

int32_t qelt_hmac_md5_hash(const char *msg, int32_t msg_len, const char *key, int32_t key_len,
                           unsigned char *out) {
  if (key_len > 64) key_len = 64;
  return REAL(qelt_hmac_md5_hash)(msg, msg_len, key, key_len, out);
}
