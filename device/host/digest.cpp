// Checksums and digests of the host stand-in. MD5 and HMAC-MD5 come from
// OpenSSL's EVP interfaces; files are streamed in fixed-size chunks.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdlib>
#include <cstring>

#include "commonclass/qelt_device.h"
#include "host_support.hpp"
#include "host_util.hpp"

namespace {

constexpr int kMd5Size = 16;

// HMAC refuses a null key pointer even for a zero-length key; an empty key
// is valid HMAC input, so it is passed as a pointer to this byte.
const unsigned char kEmptyKey[1] = {0};

using qelt_host::CPtr;

// Incremental MD5 or HMAC-MD5, so that bytes and files share one path.
class Md5Stream {
 public:
  // With hmac false the key is ignored.
  bool init(bool hmac, const unsigned char *key, std::size_t key_len) {
    if (!hmac) {
      md_.reset(EVP_MD_CTX_new());
      return md_ && EVP_DigestInit_ex(md_.get(), EVP_md5(), nullptr) == 1;
    }
    CPtr<EVP_MAC, EVP_MAC_free> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) return false;
    mac_.reset(EVP_MAC_CTX_new(mac.get()));
    if (!mac_) return false;
    char digest_name[] = "MD5";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end(),
    };
    if (key == nullptr || key_len == 0) {
      key = kEmptyKey;
      key_len = 0;
    }
    return EVP_MAC_init(mac_.get(), key, key_len, params) == 1;
  }

  bool update(const unsigned char *data, std::size_t len) {
    if (len == 0) return true;
    if (md_) return EVP_DigestUpdate(md_.get(), data, len) == 1;
    return EVP_MAC_update(mac_.get(), data, len) == 1;
  }

  bool final(unsigned char out[kMd5Size]) {
    if (md_) {
      unsigned int n = 0;
      return EVP_DigestFinal_ex(md_.get(), out, &n) == 1 && n == kMd5Size;
    }
    std::size_t n = 0;
    return EVP_MAC_final(mac_.get(), out, &n, kMd5Size) == 1 && n == kMd5Size;
  }

 private:
  CPtr<EVP_MD_CTX, EVP_MD_CTX_free> md_;
  CPtr<EVP_MAC_CTX, EVP_MAC_CTX_free> mac_;
};

int32_t hash_bytes(bool hmac, const unsigned char *data, int32_t len, const unsigned char *key,
                   int32_t key_len, unsigned char *out) {
  if (out == nullptr || len < 0 || key_len < 0 || (data == nullptr && len > 0) ||
      (key == nullptr && key_len > 0))
    return -1;
  Md5Stream s;
  unsigned char digest[kMd5Size];
  if (!s.init(hmac, key, static_cast<std::size_t>(key_len)) ||
      !s.update(data, static_cast<std::size_t>(len)) || !s.final(digest))
    return -1;
  std::memcpy(out, digest, kMd5Size);
  return kMd5Size;
}

// The digest is written only when the whole file was read; returns 16.
int32_t hash_file(bool hmac, const char *path, const unsigned char *key, int32_t key_len,
                  unsigned char *out) {
  if (out == nullptr || key_len < 0 || (key == nullptr && key_len > 0)) return -1;
  qelt_host::UniqueFd fd = qelt_host::open_for_reading(path);
  if (!fd.valid()) return -1;
  CPtr<unsigned char, std::free> chunk(
      static_cast<unsigned char *>(std::malloc(qelt_host::kFileChunk)));
  Md5Stream s;
  if (!chunk || !s.init(hmac, key, static_cast<std::size_t>(key_len))) return -1;
  for (;;) {
    ssize_t n = qelt_host::read_some(fd.get(), chunk.get(), qelt_host::kFileChunk);
    if (n < 0) return -1;
    if (n == 0) break;
    if (!s.update(chunk.get(), static_cast<std::size_t>(n))) return -1;
  }
  unsigned char digest[kMd5Size];
  if (!s.final(digest)) return -1;
  std::memcpy(out, digest, kMd5Size);
  return kMd5Size;
}

// The digest's first byte flipped when the scenario corrupts the call.
int32_t digest_result(qelt_host::Call &call, int32_t n, unsigned char *digest) {
  if (n == kMd5Size) call.corrupt(digest, kMd5Size);
  return call.result(n);
}

}  // namespace

// The trace records lengths, never the bytes or the keys.

int32_t qelt_calculate_bcc(int32_t init, const unsigned char *data, int32_t len) {
  qelt_host::Call call("qelt_calculate_bcc");
  call.arg("init", static_cast<int64_t>(init));
  call.arg("len", static_cast<int64_t>(len));
  if (call.fails()) return call.result(-1);
  unsigned int bcc = static_cast<uint32_t>(init) & 0xffu;
  if (data != nullptr)
    for (int32_t i = 0; i < len; ++i) bcc ^= data[i];
  return call.result(static_cast<int32_t>(bcc));
}

int32_t qelt_md5_hash(const unsigned char *data, int32_t len, unsigned char *digest) {
  qelt_host::Call call("qelt_md5_hash");
  call.arg("len", static_cast<int64_t>(len));
  if (call.fails()) return call.result(-1);
  return digest_result(call, hash_bytes(false, data, len, nullptr, 0, digest), digest);
}

int32_t qelt_md5_hash_file(const char *path, unsigned char *digest) {
  qelt_host::Call call("qelt_md5_hash_file");
  call.arg("path", path);
  if (call.fails()) return call.result(-1);
  return digest_result(call, hash_file(false, path, nullptr, 0, digest), digest);
}

int32_t qelt_hmac_md5_hash(const char *msg, int32_t msg_len, const char *key, int32_t key_len,
                           unsigned char *out) {
  qelt_host::Call call("qelt_hmac_md5_hash");
  call.arg("msg_len", static_cast<int64_t>(msg_len));
  call.arg("key_len", static_cast<int64_t>(key_len));
  if (call.fails()) return call.result(-1);
  return digest_result(call,
                       hash_bytes(true, reinterpret_cast<const unsigned char *>(msg), msg_len,
                                  reinterpret_cast<const unsigned char *>(key), key_len, out),
                       out);
}

int32_t qelt_hmac_md5_hash_file(const char *path, const unsigned char *key, int32_t key_len,
                                unsigned char *digest) {
  qelt_host::Call call("qelt_hmac_md5_hash_file");
  call.arg("path", path);
  call.arg("key_len", static_cast<int64_t>(key_len));
  if (call.fails()) return call.result(-1);
  return digest_result(call, hash_file(true, path, key, key_len, digest), digest);
}
