// RSA decryption and the hexadecimal text helper of the host stand-in.
// The key is a PEM RSA private key (PKCS#1 or PKCS#8, unencrypted) and the
// padding PKCS#1 v1.5, both through OpenSSL's EVP interfaces.
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commonclass/qelt_device.h"
#include "host_support.hpp"
#include "host_util.hpp"

// Older OpenSSL 3 headers do not name the parameter; the providers that
// implement implicit rejection know it by this name.
#ifndef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
#define OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION "implicit-rejection"
#endif

namespace {

using Bio = qelt_host::CPtr<BIO, BIO_free>;
using Pkey = qelt_host::CPtr<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = qelt_host::CPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// The key text comes from a script: an encrypted key must fail, never wait
// for a pass phrase on the terminal.
int no_passphrase(char *, int, int, void *) { return -1; }

Pkey read_private_key(const unsigned char *key, int32_t key_len) {
  // A read-only memory BIO over exactly key_len bytes: the text needs no
  // NUL and is not copied.
  Bio bio(BIO_new_mem_buf(key, key_len));
  if (!bio) return nullptr;
  Pkey pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr));
  if (!pkey || EVP_PKEY_is_a(pkey.get(), "RSA") != 1) return nullptr;
  return pkey;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hex_decode(const unsigned char *text, std::size_t bytes, std::vector<unsigned char> &out) {
  out.resize(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    int hi = hex_value(text[2 * i]);
    int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

// OpenSSL 3.2 and later answer a bad PKCS#1 v1.5 padding with a random
// plaintext unless implicit rejection is switched off; that would report a
// failed decryption as a success. Versions without the parameter report
// padding failures as errors already.
bool report_padding_failures(EVP_PKEY_CTX *ctx) {
  const OSSL_PARAM *settable = EVP_PKEY_CTX_settable_params(ctx);
  if (settable == nullptr ||
      OSSL_PARAM_locate_const(settable, OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION) == nullptr)
    return true;
  unsigned int off = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &off),
      OSSL_PARAM_construct_end(),
  };
  return EVP_PKEY_CTX_set_params(ctx, params) == 1;
}

int32_t rsa_decrypt(const unsigned char *cipher, int32_t len, const unsigned char *key,
                    int32_t key_len, unsigned char **out_plain) {
  if (cipher == nullptr || len <= 0 || key == nullptr || key_len <= 0 || out_plain == nullptr)
    return -1;
  Pkey pkey = read_private_key(key, key_len);
  if (!pkey) return -1;
  int modulus_bytes = EVP_PKEY_get_size(pkey.get());
  if (modulus_bytes <= 0) return -1;

  // Raw ciphertext is as long as the modulus; hexadecimal text twice as long.
  std::vector<unsigned char> decoded;
  const unsigned char *in = cipher;
  std::size_t in_len = static_cast<std::size_t>(len);
  if (static_cast<int64_t>(len) == 2 * static_cast<int64_t>(modulus_bytes)) {
    if (!hex_decode(cipher, static_cast<std::size_t>(modulus_bytes), decoded)) return -1;
    in = decoded.data();
    in_len = decoded.size();
  } else if (len != modulus_bytes) {
    return -1;
  }

  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      !report_padding_failures(ctx.get()))
    return -1;

  std::size_t work_len = static_cast<std::size_t>(modulus_bytes);
  std::vector<unsigned char> work(work_len);
  std::size_t plain_len = work_len;
  int ok = EVP_PKEY_decrypt(ctx.get(), work.data(), &plain_len, in, in_len);
  unsigned char *plain = nullptr;
  if (ok == 1 && plain_len <= work_len && plain_len <= static_cast<std::size_t>(INT32_MAX)) {
    // Handed out at its exact size (at least one byte, so an empty
    // plaintext still gets a pointer).
    plain = static_cast<unsigned char *>(std::malloc(plain_len > 0 ? plain_len : 1));
    if (plain != nullptr && plain_len > 0) std::memcpy(plain, work.data(), plain_len);
  }
  // The decrypted bytes may be a secret (often a session key).
  OPENSSL_cleanse(work.data(), work.size());
  if (plain == nullptr) return -1;
  *out_plain = plain;
  return static_cast<int32_t>(plain_len);
}

int32_t char2hexchar(const unsigned char *data, int32_t len, char *out, int32_t out_size) {
  static const char kDigits[] = "0123456789abcdef";
  if (len < 0 || static_cast<int64_t>(out_size) < 2 * static_cast<int64_t>(len) ||
      (len > 0 && (data == nullptr || out == nullptr)))
    return -1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(len); ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0f];
  }
  return 2 * len;
}

}  // namespace

// The trace records lengths only: never the key, the ciphertext or the
// plaintext.

int32_t qelt_rsa_decrypt(const unsigned char *cipher, int32_t len, const unsigned char *key,
                         int32_t key_len, unsigned char **out_plain) {
  qelt_host::Call call("qelt_rsa_decrypt");
  call.arg("len", static_cast<int64_t>(len));
  call.arg("key_len", static_cast<int64_t>(key_len));
  if (call.fails()) return call.result(-1);
  int32_t n = rsa_decrypt(cipher, len, key, key_len, out_plain);
  if (n > 0) call.corrupt(*out_plain, static_cast<std::size_t>(n));
  return call.result(n);
}

int32_t qelt_strops_char2hexchar(const unsigned char *data, int32_t len, char *out,
                                 int32_t out_size) {
  qelt_host::Call call("qelt_strops_char2hexchar");
  call.arg("len", static_cast<int64_t>(len));
  call.arg("out_size", static_cast<int64_t>(out_size));
  if (call.fails()) return call.result(-1);
  int32_t n = char2hexchar(data, len, out, out_size);
  if (n > 0) call.corrupt(out, static_cast<std::size_t>(n));
  return call.result(n);
}
