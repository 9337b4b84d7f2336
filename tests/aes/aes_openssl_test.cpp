// OpenSSL libcrypto (EVP aes-128-ecb) as a differential oracle, with fixed
// seeds: PKCS#7-padded encryption of random messages of every length 0..300
// and a few large ones, unpadded decryption of random data, and the
// OpenSSL-made PKCS#7 vectors of tests/data/aes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <sstream>

#include "aes_test_support.h"
#include "commonclass/aes128.h"

namespace aes_test {
namespace {

// Engine and libcrypto get the same key and input, and their bytes must agree in both directions,
// which catches errors that a round trip through the engine alone would hide. The library's
// context is owned by a smart pointer with this deleter, so it is freed on every return path. Each
// check calls AES_Init before ciphering, since the engine's calls take no key. The recorded
// vectors repeat the comparison without calling the library.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// OpenSSL's AES-128-ECB of `in`, PKCS#7 padding on or off.
Bytes openssl_ecb(bool encrypt, const Bytes &key, const Bytes &in, bool padding) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  EXPECT_NE(ctx, nullptr);
  // EXPECT_NE only records the failure and carries on, so this return keeps a null context out of
  // the calls below.
  if (!ctx) return {};
  // Padding adds 1 to 16 bytes, so one spare block is enough: 16 bytes of input become 32.
  Bytes out(in.size() + 16);
  int n = 0, tail = 0;
  // The chain stops at the first failure and fixes the order: the final call writes at out + n,
  // and n is known only after the update. Padding is on by default in OpenSSL, so it has to be
  // switched off explicitly.
  const bool ok =
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                        encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) == 1 &&
      EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) == 1;
  EXPECT_TRUE(ok) << "OpenSSL EVP call failed";
  out.resize(ok ? static_cast<std::size_t>(n + tail) : 0);
  return out;
}

Bytes random_bytes(std::mt19937 &rng, std::size_t n) {
  // Drawn as int because the standard does not define this distribution for 8-bit types.
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes out(n);
  for (auto &b : out) b = static_cast<std::uint8_t>(byte(rng));
  return out;
}

// The module's recipe: copy into (n / 16 + 1) * 16 bytes, pad, encrypt in
// place; then decrypt and remove the padding. Both ends are compared with
// OpenSSL.
void check_padded_round_trip(const Bytes &key, const Bytes &message) {
  const auto n = static_cast<std::uint32_t>(message.size());
  Bytes buf(message);
  // Grows by at least one byte, as PKCS#7 requires: 0 becomes 16, 16 becomes 32 and 20 becomes 32.
  buf.resize((n / 16 + 1) * 16);
  AES_Init(key.data());
  const std::int32_t padded = AES_add_pkcs7Padding(buf.data(), n);
  // Stops this message before a wrong length reaches the cipher; the caller's loop still goes on
  // to the next one.
  ASSERT_EQ(padded, static_cast<std::int32_t>(buf.size()));
  AES_Encrypt(buf.data(), buf.data(), static_cast<std::uint32_t>(padded), nullptr);
  ASSERT_EQ(buf, openssl_ecb(true, key, message, true)) << "ciphertext differs from OpenSSL";

  // A separate buffer, because buf must keep the ciphertext for OpenSSL's decryption at the end.
  Bytes plain(buf.size());
  AES_Decrypt(buf.data(), plain.data(), static_cast<std::uint32_t>(buf.size()), nullptr);
  const std::int32_t kept =
      AES_delete_pkcs7Padding(plain.data(), static_cast<std::uint32_t>(plain.size()));
  ASSERT_EQ(kept, static_cast<std::int32_t>(n));
  plain.resize(n);
  EXPECT_EQ(plain, message);
  EXPECT_EQ(openssl_ecb(false, key, buf, true), message)
      << "OpenSSL does not decrypt our ciphertext";
}

TEST(OpenSslOracle, PaddedEncryptionOfEveryLengthUpTo300) {
  std::mt19937 rng(20240611);
  for (std::size_t n = 0; n <= 300; ++n) {
    SCOPED_TRACE("message length " + std::to_string(n));
    // Drawn in its own statement: as two arguments of one call, key and message would take their
    // random bytes in an unspecified order.
    const Bytes key = random_bytes(rng, 16);
    check_padded_round_trip(key, random_bytes(rng, n));
  }
}

TEST(OpenSslOracle, PaddedEncryptionOfLargeMessages) {
  std::mt19937 rng(7);
  // Lengths around block limits: 4095 and 65535 need one byte of padding, 4096 a whole block of
  // 16, 65541 needs 11.
  for (std::size_t n : {1000u, 4095u, 4096u, 65535u, 65536u + 5u, (1u << 20) + 3u}) {
    SCOPED_TRACE("message length " + std::to_string(n));
    const Bytes key = random_bytes(rng, 16);
    check_padded_round_trip(key, random_bytes(rng, n));
  }
}

TEST(OpenSslOracle, UnpaddedDecryptionOfRandomData) {
  std::mt19937 rng(99);
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE("trial " + std::to_string(i));
    const Bytes key = random_bytes(rng, 16);
    // One to 17 whole blocks, 16 to 272 bytes. With padding off, OpenSSL's final call fails on a
    // partial block.
    const Bytes data = random_bytes(rng, 16 * (1 + i % 17));
    Bytes out(data.size());
    AES_Init(key.data());
    AES_Decrypt(data.data(), out.data(), static_cast<std::uint32_t>(data.size()), nullptr);
    EXPECT_EQ(out, openssl_ecb(false, key, data, false));
    AES_Encrypt(data.data(), out.data(), static_cast<std::uint32_t>(data.size()), nullptr);
    EXPECT_EQ(out, openssl_ecb(true, key, data, false));
  }
}

// aes128_ecb_pkcs7_openssl.txt: "<n> <plaintext hex|-> <ciphertext length> <ciphertext hex>",
// key 000102...0f, produced with the OpenSSL command line.
TEST(OpenSslOracle, RecordedPkcs7Vectors) {
  const std::string file = "aes128_ecb_pkcs7_openssl.txt";
  const Bytes key = from_hex("000102030405060708090a0b0c0d0e0f");
  int records = 0;
  const std::vector<std::string> lines = read_lines(vector_path(file));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] == '#') continue;
    SCOPED_TRACE(file + ":" + std::to_string(i + 1));
    std::istringstream fields(lines[i]);
    std::size_t n = 0, ct_len = 0;
    std::string pt_hex, ct_hex;
    // Extraction skips white space, so an empty plaintext needs its placeholder; without it the
    // ciphertext length would be read as the plaintext.
    ASSERT_TRUE(fields >> n >> pt_hex >> ct_len >> ct_hex);
    const Bytes pt = from_hex(pt_hex), ct = from_hex(ct_hex);
    // The record is checked against itself first, so a damaged line is reported as such and not as
    // a cipher mismatch.
    ASSERT_EQ(pt.size(), n);
    ASSERT_EQ(ct.size(), ct_len);
    ASSERT_EQ(ct_len, (n / 16 + 1) * 16);
    ++records;

    Bytes buf(pt);
    buf.resize(ct_len);
    AES_Init(key.data());
    ASSERT_EQ(AES_add_pkcs7Padding(buf.data(), static_cast<std::uint32_t>(n)),
              static_cast<std::int32_t>(ct_len));
    AES_Encrypt(buf.data(), buf.data(), static_cast<std::uint32_t>(ct_len), nullptr);
    EXPECT_EQ(to_hex(buf), to_hex(ct));

    // Decryption starts from the recorded ciphertext, so it is judged on its own even if the
    // encryption above differed.
    buf = ct;
    AES_Decrypt(buf.data(), buf.data(), static_cast<std::uint32_t>(ct_len), nullptr);
    EXPECT_EQ(AES_delete_pkcs7Padding(buf.data(), static_cast<std::uint32_t>(ct_len)),
              static_cast<std::int32_t>(n));
    buf.resize(n);
    EXPECT_EQ(buf, pt);
  }
  // Without this count, a file that yielded no records would pass.
  EXPECT_EQ(records, 12);
}

}  // namespace
}  // namespace aes_test
