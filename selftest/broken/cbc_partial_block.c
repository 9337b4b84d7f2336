/*
 * A broken device: the CBC operations also cipher a last partial block,
 * zero-filled, and write its first bytes into the tail of out, which the
 * module's callers are promised stays 0. The whole blocks are the real
 * operations' work. Only aes128CbcEncrypt and aes128CbcDecrypt use them.
 */
#include <string.h>

#include "commonclass/qelt_device.h"
#include "real.h"

int32_t qelt_aes128_cbc_encrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv) {
  int32_t rc = REAL(qelt_aes128_cbc_encrypt_buffer)(out, in, len, key, iv);
  uint32_t whole = len - len % 16;
  if (rc < 0 || whole == len) return rc;
  unsigned char block[16] = {0};
  unsigned char cipher[16];
  memcpy(block, in + whole, len - whole);
  const unsigned char *prev = whole ? out + whole - 16 : iv;
  for (int i = 0; i < 16; i++) block[i] ^= prev[i];
  REAL(qelt_aes128_ecb_encrypt)(block, key, cipher);
  memcpy(out + whole, cipher, len - whole);
  return rc;
}

int32_t qelt_aes128_cbc_decrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv) {
  int32_t rc = REAL(qelt_aes128_cbc_decrypt_buffer)(out, in, len, key, iv);
  uint32_t whole = len - len % 16;
  if (rc < 0 || whole == len) return rc;
  unsigned char block[16] = {0};
  unsigned char plain[16];
  memcpy(block, in + whole, len - whole);
  REAL(qelt_aes128_ecb_decrypt)(block, key, plain);
  const unsigned char *prev = whole ? in + whole - 16 : iv;
  for (int i = 0; i < 16; i++) plain[i] ^= prev[i];
  memcpy(out + whole, plain, len - whole);
  return rc;
}
