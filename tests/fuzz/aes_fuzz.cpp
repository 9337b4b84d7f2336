// libFuzzer target for the module's own AES-128 engine (include/commonclass/aes128.h),
// with OpenSSL's aes-128-ecb as the oracle.
//
// Input: 16 key bytes, one selector byte, then the message (any length).
// Every buffer handed to the engine is a heap block of exactly the size its
// contract names, so AddressSanitizer reports any access beyond it; the
// `unused` argument points at poisoned memory, so any access through it is
// reported too. Checked for each input:
//   - AES_Encrypt / AES_Decrypt, in place and out of place: the whole blocks
//     equal OpenSSL's, the trailing len % 16 bytes are copied unchanged, the
//     source of an out-of-place call is not changed, and
//     AES_Decrypt(AES_Encrypt(m)) == m for every length;
//   - AES_add_pkcs7Padding fills exactly the padded length and its
//     encryption equals OpenSSL's padded encryption; removing the padding
//     after decryption gives the message length back;
//   - AES_delete_pkcs7Padding equals a strict PKCS#7 check written here, on
//     the message itself, on a buffer whose tail the selector turns into
//     (possibly damaged) padding, on null and on lengths too large to fit.
#include <openssl/evp.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "commonclass/aes128.h"

namespace {

constexpr size_t kBlock = 16;

[[noreturn]] void violation(const char *what, size_t len) {
  std::fprintf(stderr, "\n*** AES engine, message of %zu bytes: %s\n", len, what);
  std::abort();
}

// A heap block of exactly n bytes (a distinct non-null pointer even for 0).
struct Block {
  explicit Block(size_t n) : size(n), data(new uint8_t[n ? n : 1]) {
    if (n == 0) __asan_poison_memory_region(data.get(), 1);
  }
  Block(const uint8_t *src, size_t n) : Block(n) {
    if (n) std::memcpy(data.get(), src, n);
  }
  ~Block() {
    if (size == 0) __asan_unpoison_memory_region(data.get(), 1);
  }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  uint8_t *get() const { return data.get(); }
  bool equals(const uint8_t *p, size_t n) const {
    return n == size && (n == 0 || std::memcmp(get(), p, n) == 0);
  }
  size_t size;
  std::unique_ptr<uint8_t[]> data;
};

// Poisoned memory for the `unused` argument, which must never be touched.
uint8_t *untouchable() {
  static uint8_t *p = [] {
    auto *q = static_cast<uint8_t *>(std::malloc(kBlock));
    __asan_poison_memory_region(q, kBlock);
    return q;
  }();
  return p;
}

// OpenSSL aes-128-ecb over n bytes, with or without PKCS#7 padding.
std::vector<uint8_t> openssl_ecb(const uint8_t *key, const uint8_t *in, size_t n, bool encrypt,
                                 bool padding) {
  static EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(n + kBlock);
  int len = 0, fin = 0;
  if (!ctx ||
      EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx, out.data(), &len, in, static_cast<int>(n)) != 1 ||
      EVP_CipherFinal_ex(ctx, out.data() + len, &fin) != 1) {
    std::fprintf(stderr, "OpenSSL aes-128-ecb failed\n");
    std::abort();
  }
  out.resize(static_cast<size_t>(len + fin));
  return out;
}

// PKCS#7 for 16-byte blocks, strictly: the message length, or 0.
int32_t strict_unpad(const uint8_t *buf, uint64_t len) {
  if (!buf || len == 0 || len % kBlock != 0 || len > 0x7ffffff0u) return 0;
  uint8_t p = buf[len - 1];
  if (p < 1 || p > kBlock) return 0;
  for (uint64_t i = len - p; i < len; i++)
    if (buf[i] != p) return 0;
  return static_cast<int32_t>(len - p);
}

void check_unpad(const Block &b, size_t len, const char *what) {
  if (AES_delete_pkcs7Padding(b.get(), static_cast<uint32_t>(b.size)) !=
      strict_unpad(b.get(), b.size))
    violation(what, len);
}

// Encrypts or decrypts msg with the engine, out of place and in place, and
// checks both against OpenSSL on the whole blocks and a copied tail.
std::vector<uint8_t> cipher_both_ways(const uint8_t *key, const uint8_t *msg, size_t len,
                                      bool encrypt) {
  size_t whole = len / kBlock * kBlock;
  std::vector<uint8_t> want = openssl_ecb(key, msg, whole, encrypt, false);
  want.insert(want.end(), msg + whole, msg + len);
  auto run = encrypt ? AES_Encrypt : AES_Decrypt;

  Block src(msg, len), dst(len);
  if (len) std::memset(dst.get(), 0xa5, len);
  run(src.get(), dst.get(), static_cast<uint32_t>(len), untouchable());
  if (!src.equals(msg, len)) violation("an out-of-place call changed its source", len);
  if (!dst.equals(want.data(), want.size()))
    violation(encrypt ? "encryption differs from OpenSSL (or the tail was not copied unchanged)"
                      : "decryption differs from OpenSSL (or the tail was not copied unchanged)",
              len);

  Block inplace(msg, len);
  run(inplace.get(), inplace.get(), static_cast<uint32_t>(len), untouchable());
  if (!inplace.equals(want.data(), want.size()))
    violation("an in-place call differs from out of place", len);
  return want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t key_bytes[kBlock] = {0};
  std::memcpy(key_bytes, data, size < kBlock ? size : kBlock);
  uint8_t sel = size > kBlock ? data[kBlock] : 0;
  const uint8_t *msg = size > kBlock + 1 ? data + kBlock + 1 : data;
  size_t len = size > kBlock + 1 ? size - kBlock - 1 : 0;

  Block key(key_bytes, kBlock);  // AES_Init reads exactly 16 bytes
  AES_Init(key.get());

  // Nothing is touched with a length of 0, whatever the pointers.
  AES_Encrypt(nullptr, nullptr, 0, untouchable());
  AES_Decrypt(nullptr, nullptr, 0, untouchable());

  // Encryption and decryption of arbitrary bytes, and the round trip.
  std::vector<uint8_t> ct = cipher_both_ways(key_bytes, msg, len, true);
  cipher_both_ways(key_bytes, msg, len, false);
  {
    Block back(ct.data(), len);
    AES_Decrypt(back.get(), back.get(), static_cast<uint32_t>(len), untouchable());
    if (!back.equals(msg, len)) violation("decrypt(encrypt(m)) != m", len);
  }

  // Padding: exactly (len / 16 + 1) * 16 bytes, encrypting as OpenSSL's
  // padded encryption does, and removed again after decryption.
  {
    size_t padded = (len / kBlock + 1) * kBlock;
    Block buf(padded);
    if (len) std::memcpy(buf.get(), msg, len);
    int32_t n = AES_add_pkcs7Padding(buf.get(), static_cast<uint32_t>(len));
    if (n < 0 || static_cast<size_t>(n) != padded)
      violation("padded length is not (len / 16 + 1) * 16", len);
    uint8_t p = static_cast<uint8_t>(padded - len);
    for (size_t i = len; i < padded; i++)
      if (buf.get()[i] != p) violation("padding bytes are not the pad length", len);
    if (len && std::memcmp(buf.get(), msg, len) != 0) violation("padding changed the message", len);
    AES_Encrypt(buf.get(), buf.get(), static_cast<uint32_t>(n), untouchable());
    if (!buf.equals(openssl_ecb(key_bytes, msg, len, true, true).data(), padded))
      violation("padded encryption differs from OpenSSL's", len);
    AES_Decrypt(buf.get(), buf.get(), static_cast<uint32_t>(n), untouchable());
    if (AES_delete_pkcs7Padding(buf.get(), static_cast<uint32_t>(n)) != static_cast<int32_t>(len))
      violation("removing the padding does not give the message length back", len);
  }

  // The padding check on arbitrary bytes and on crafted tails.
  {
    Block raw(msg, len);
    check_unpad(raw, len, "padding check on the raw bytes differs from strict PKCS#7");
    Block plain(len);
    if (len) std::memcpy(plain.get(), msg, len);
    AES_Decrypt(plain.get(), plain.get(), static_cast<uint32_t>(len), untouchable());
    check_unpad(plain, len, "padding check on decrypted bytes differs from strict PKCS#7");

    // sel: pad value in its low 5 bits (0..31, so also 0 and 17..31), and
    // whether to damage one padding byte.
    if (len) {
      Block tail(msg, len);
      uint8_t pad = sel & 31;
      size_t count = pad < len ? pad : len;
      std::memset(tail.get() + len - count, pad, count);
      if ((sel & 0x80) && count > 1) tail.get()[len - 1 - (sel >> 5 & 3) % count] ^= 0x01;
      check_unpad(tail, len, "padding check on a crafted tail differs from strict PKCS#7");
    }
  }

  // Rejected without reading: null, and lengths whose result would not fit
  // (the buffer is only 16 bytes, so any read past it would be reported).
  {
    Block small(kBlock);
    std::memset(small.get(), 0x10, kBlock);
    const uint32_t huge[] = {0x80000000u, 0x7ffffff0u + 16, 0xfffffff0u,
                             0x80000000u + (static_cast<uint32_t>(sel) << 4)};
    for (uint32_t n : huge)
      if (AES_delete_pkcs7Padding(small.get(), n) != 0)
        violation("a length above 0x7ffffff0 was accepted", n);
    const uint32_t any[] = {0, 16, static_cast<uint32_t>(len), 0xfffffff0u};
    for (uint32_t n : any)
      if (AES_delete_pkcs7Padding(nullptr, n) != 0) violation("a null buffer was accepted", n);
  }
  return 0;
}
