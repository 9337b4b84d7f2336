// RSA decryption and the hex helper of the host stand-in: a fixture key with
// ciphertext made by other tools, and keys and ciphertexts made here with
// OpenSSL.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "commonclass/qelt_device.h"
#include "test_util.hpp"

namespace {

using host_test::Bytes;
using host_test::data_path;
using host_test::read_file;

struct PkeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

enum class PemForm { Pkcs8, Pkcs1, Encrypted, Public };

Bytes pem_text(EVP_PKEY *key, PemForm form) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  unsigned char pass[] = "secret";
  int ok = 0;
  switch (form) {
    case PemForm::Pkcs8:
      ok = PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
      break;
    case PemForm::Pkcs1:
      ok = PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr,
                                                nullptr);
      break;
    case PemForm::Encrypted:
      ok = PEM_write_bio_PrivateKey(bio.get(), key, EVP_aes_128_cbc(), pass, 6, nullptr, nullptr);
      break;
    case PemForm::Public:
      ok = PEM_write_bio_PUBKEY(bio.get(), key);
      break;
  }
  char *data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  if (ok != 1 || n <= 0) throw std::runtime_error("PEM write failed");
  return Bytes(data, data + n);
}

Bytes encrypt_v15(EVP_PKEY *key, const Bytes &msg) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
  size_t n = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &n, msg.data(), msg.size()) != 1)
    throw std::runtime_error("encrypt setup failed");
  Bytes out(n);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &n, msg.data(), msg.size()) != 1)
    throw std::runtime_error("encrypt failed");
  out.resize(n);
  return out;
}

Bytes as_hex(const Bytes &b, bool upper) {
  std::string s = host_test::to_hex(b);
  if (upper)
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Bytes(s.begin(), s.end());
}

struct Outcome {
  int32_t rc;
  bool pointer_untouched;
  Bytes plain;
};

// Runs the operation with the key in a buffer of exactly its length (no NUL
// after it) and a sentinel in the out pointer.
Outcome decrypt(const Bytes &cipher, const Bytes &key) {
  unsigned char sentinel = 0;
  unsigned char *plain = &sentinel;
  std::unique_ptr<unsigned char[]> key_copy(new unsigned char[key.size() ? key.size() : 1]);
  std::copy(key.begin(), key.end(), key_copy.get());
  int32_t rc = qelt_rsa_decrypt(cipher.data(), static_cast<int32_t>(cipher.size()), key_copy.get(),
                                static_cast<int32_t>(key.size()), &plain);
  Outcome o{rc, plain == &sentinel, {}};
  if (!o.pointer_untouched) {
    if (plain != nullptr && rc >= 0) o.plain.assign(plain, plain + rc);
    std::free(plain);
  }
  return o;
}

class RsaDecrypt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_a_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    key_b_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    ec_key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  }
  static void TearDownTestSuite() {
    key_a_.reset();
    key_b_.reset();
    ec_key_.reset();
  }
  void SetUp() override { ASSERT_TRUE(key_a_ && key_b_ && ec_key_); }

  static Pkey key_a_, key_b_, ec_key_;
};
Pkey RsaDecrypt::key_a_, RsaDecrypt::key_b_, RsaDecrypt::ec_key_;

// Ciphertext made by another implementation, with both key files, as raw
// bytes and as hexadecimal text in either case.
TEST_F(RsaDecrypt, FixtureKeyAllForms) {
  const Bytes msg = read_file(data_path("rsa/msg.txt"));
  const Bytes raw = read_file(data_path("rsa/ct_v15.bin"));
  const Bytes hex = read_file(data_path("rsa/ct_v15.hex"));
  ASSERT_EQ(hex, as_hex(raw, false));
  for (const char *key_file : {"rsa/rsa2048_pkcs1.pem", "rsa/rsa2048_pkcs8.pem"}) {
    const Bytes key = read_file(data_path(key_file));
    for (const Bytes &ct : {raw, hex, as_hex(raw, true)}) {
      Outcome o = decrypt(ct, key);
      EXPECT_EQ(o.rc, static_cast<int32_t>(msg.size()))
          << key_file << ", ciphertext of " << ct.size();
      EXPECT_EQ(o.plain, msg) << key_file << ", ciphertext of " << ct.size();
    }
  }
}

TEST_F(RsaDecrypt, GeneratedKeyRoundTrips) {
  Bytes longest(117);  // the most PKCS#1 v1.5 carries under a 1024-bit key
  for (std::size_t i = 0; i < longest.size(); ++i)
    longest[i] = static_cast<unsigned char>(i);  // zero bytes included
  const Bytes messages[] = {{}, {'x'}, {0, 0, 0}, longest};
  for (PemForm form : {PemForm::Pkcs8, PemForm::Pkcs1}) {
    const Bytes key = pem_text(key_a_.get(), form);
    for (const Bytes &msg : messages) {
      const Bytes ct = encrypt_v15(key_a_.get(), msg);
      for (const Bytes &input : {ct, as_hex(ct, false)}) {
        Outcome o = decrypt(input, key);
        EXPECT_EQ(o.rc, static_cast<int32_t>(msg.size()));
        // An empty plaintext still comes with a pointer to free.
        EXPECT_FALSE(o.pointer_untouched);
        EXPECT_EQ(o.plain, msg);
      }
    }
  }
}

TEST_F(RsaDecrypt, FailuresAreNegativeAndSetNoPointer) {
  const Bytes fixture_key = read_file(data_path("rsa/rsa2048_pkcs8.pem"));
  const Bytes fixture_ct = read_file(data_path("rsa/ct_v15.bin"));
  const Bytes key_a = pem_text(key_a_.get(), PemForm::Pkcs8);
  const Bytes ct_a = encrypt_v15(key_a_.get(), {'h', 'i'});

  Bytes corrupted = fixture_ct;
  corrupted[100] ^= 0x01;
  Bytes bad_hex = as_hex(fixture_ct, false);
  bad_hex[200] = 'g';
  Bytes spaced_hex = as_hex(fixture_ct, false);
  spaced_hex[0] = ' ';
  Bytes truncated_key(fixture_key.begin(), fixture_key.begin() + 800);
  const std::string garbage = "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";

  struct Case {
    const char *what;
    Bytes cipher;
    Bytes key;
  };
  const Case cases[] = {
      {"wrong key of the same size", ct_a, pem_text(key_b_.get(), PemForm::Pkcs8)},
      {"corrupted ciphertext", corrupted, fixture_key},
      {"OAEP ciphertext", read_file(data_path("rsa/ct_oaep_sha1.bin")), fixture_key},
      {"ciphertext not below the modulus", Bytes(256, 0xff), fixture_key},
      {"one byte short", Bytes(fixture_ct.begin(), fixture_ct.end() - 1), fixture_key},
      {"one byte long",
       [&] {
         Bytes b = fixture_ct;
         b.push_back(0);
         return b;
       }(),
       fixture_key},
      {"hex one digit short", Bytes(bad_hex.begin(), bad_hex.end() - 1), fixture_key},
      {"key of another size", fixture_ct, key_a},
      {"bad hex digit", bad_hex, fixture_key},
      {"space in hex", spaced_hex, fixture_key},
      {"truncated key", fixture_ct, truncated_key},
      {"garbage key", fixture_ct, Bytes(garbage.begin(), garbage.end())},
      {"public key", ct_a, pem_text(key_a_.get(), PemForm::Public)},
      // Must fail at once, never ask for a pass phrase.
      {"encrypted key", ct_a, pem_text(key_a_.get(), PemForm::Encrypted)},
      {"EC key", ct_a, pem_text(ec_key_.get(), PemForm::Pkcs8)},
      {"empty key", fixture_ct, {}},
      {"empty ciphertext", {}, fixture_key},
  };
  for (const Case &c : cases) {
    Outcome o = decrypt(c.cipher, c.key);
    EXPECT_LT(o.rc, 0) << c.what;
    EXPECT_TRUE(o.pointer_untouched) << c.what;
  }
  unsigned char *plain = nullptr;
  EXPECT_LT(qelt_rsa_decrypt(nullptr, 256, fixture_key.data(),
                             static_cast<int32_t>(fixture_key.size()), &plain),
            0);
  EXPECT_LT(qelt_rsa_decrypt(fixture_ct.data(), 256, nullptr, 100, &plain), 0);
  EXPECT_LT(qelt_rsa_decrypt(fixture_ct.data(), 256, fixture_key.data(), -1, &plain), 0);
  EXPECT_LT(qelt_rsa_decrypt(fixture_ct.data(), 256, fixture_key.data(),
                             static_cast<int32_t>(fixture_key.size()), nullptr),
            0);
  EXPECT_EQ(plain, nullptr);
}

TEST(HexText, TwoLowerCaseDigitsPerByte) {
  struct Case {
    Bytes data;
    int32_t len;
    int32_t out_size;
    int32_t rc;
    std::string written;
  };
  const Case cases[] = {
      {{0x01, 0xab, 0xff}, 3, 6, 6, "01abff"},
      {{0x01, 0xab, 0xff}, 3, 8, 6, "01abff"},  // no NUL added
      {{0x00, 0x9f}, 2, 3, -1, ""},             // too small: nothing written
      {{0x01}, 0, 0, 0, ""},
      {{0x01}, -1, 8, -1, ""},
  };
  for (const Case &c : cases) {
    std::string out(12, '#');
    EXPECT_EQ(qelt_strops_char2hexchar(c.data.data(), c.len, &out[0], c.out_size), c.rc);
    EXPECT_EQ(out, c.written + std::string(12 - c.written.size(), '#'));
  }
}

}  // namespace
