// AES-128 block operations of the host stand-in, through OpenSSL's EVP
// ciphers with padding off: ECB on exactly one block, CBC on whole blocks.
#include <openssl/evp.h>

#include <cstdint>

#include "commonclass/qelt_device.h"
#include "host_support.hpp"
#include "host_util.hpp"

namespace {

constexpr uint32_t kBlock = 16;

using CipherCtx = qelt_host::CPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// Runs len bytes (a multiple of 16) through the cipher into out. The EVP
// length argument is an int, so large buffers go in slices; the context
// carries the CBC chain from one slice to the next.
int32_t crypt(const EVP_CIPHER *cipher, bool encrypt, unsigned char *out, const unsigned char *in,
              uint32_t len, const unsigned char *key, const unsigned char *iv) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return -1;
  constexpr uint32_t kSlice = 1u << 30;  // multiple of 16, fits an int
  uint32_t done = 0;
  while (done < len) {
    uint32_t part = len - done < kSlice ? len - done : kSlice;
    int produced = 0;
    if (EVP_CipherUpdate(ctx.get(), out + done, &produced, in + done, static_cast<int>(part)) !=
            1 ||
        produced != static_cast<int>(part))
      return -1;
    done += part;
  }
  // Nothing is pending without padding; the final call only confirms it.
  unsigned char tail[kBlock];
  int tail_len = 0;
  if (EVP_CipherFinal_ex(ctx.get(), tail, &tail_len) != 1 || tail_len != 0) return -1;
  return 0;
}

int32_t ecb(bool encrypt, const unsigned char *in, const unsigned char *key, unsigned char *out) {
  if (in == nullptr || key == nullptr || out == nullptr) return -1;
  return crypt(EVP_aes_128_ecb(), encrypt, out, in, kBlock, key, nullptr);
}

// Only the len / 16 whole blocks are processed; the output bytes past them
// are left as they are.
int32_t cbc(bool encrypt, unsigned char *out, const unsigned char *in, uint32_t len,
            const unsigned char *key, const unsigned char *iv) {
  if (key == nullptr || iv == nullptr) return -1;
  uint32_t whole = len - len % kBlock;
  if (whole == 0) return 0;
  if (in == nullptr || out == nullptr) return -1;
  return crypt(EVP_aes_128_cbc(), encrypt, out, in, whole, key, iv);
}

int32_t ecb_op(const char *op, bool encrypt, const unsigned char *in, const unsigned char *key,
               unsigned char *out) {
  qelt_host::Call call(op);
  if (call.fails()) return call.result(-1);
  int32_t r = ecb(encrypt, in, key, out);
  if (r == 0) call.corrupt(out, kBlock);
  return call.result(r);
}

int32_t cbc_op(const char *op, bool encrypt, unsigned char *out, const unsigned char *in,
               uint32_t len, const unsigned char *key, const unsigned char *iv) {
  qelt_host::Call call(op);
  call.arg("len", static_cast<int64_t>(len));
  if (call.fails()) return call.result(-1);
  int32_t r = cbc(encrypt, out, in, len, key, iv);
  if (r == 0) call.corrupt(out, len - len % kBlock);
  return call.result(r);
}

}  // namespace

// The trace records lengths only: never the data, the key or the IV.

int32_t qelt_aes128_ecb_encrypt(const unsigned char *in, const unsigned char *key,
                                unsigned char *out) {
  return ecb_op("qelt_aes128_ecb_encrypt", true, in, key, out);
}

int32_t qelt_aes128_ecb_decrypt(const unsigned char *in, const unsigned char *key,
                                unsigned char *out) {
  return ecb_op("qelt_aes128_ecb_decrypt", false, in, key, out);
}

int32_t qelt_aes128_cbc_encrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv) {
  return cbc_op("qelt_aes128_cbc_encrypt_buffer", true, out, in, len, key, iv);
}

int32_t qelt_aes128_cbc_decrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv) {
  return cbc_op("qelt_aes128_cbc_decrypt_buffer", false, out, in, len, key, iv);
}
