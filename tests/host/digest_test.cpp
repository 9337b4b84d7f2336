// BCC, MD5 and HMAC-MD5 of the host stand-in, against RFC 1321, RFC 2202
// and OpenSSL on the same bytes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <sstream>
#include <string>

#include "commonclass/qelt_device.h"
#include "test_util.hpp"

namespace {

using host_test::Bytes;
using host_test::from_hex;
using host_test::to_hex;
using Digest = std::array<unsigned char, 16>;

const char *chars(const Bytes &b) { return reinterpret_cast<const char *>(b.data()); }
int32_t len32(const Bytes &b) { return static_cast<int32_t>(b.size()); }

std::string md5_file_hex(const std::string &path) {
  Digest d{};
  if (qelt_md5_hash_file(path.c_str(), d.data()) != 16) return "failed";
  return to_hex(d.data(), d.size());
}

std::string hmac_file_hex(const std::string &path, const Bytes &key) {
  Digest d{};
  if (qelt_hmac_md5_hash_file(path.c_str(), key.data(), len32(key), d.data()) != 16)
    return "failed";
  return to_hex(d.data(), d.size());
}

TEST(Bcc, XorOfInitialLowByteAndData) {
  struct Case {
    int32_t init;
    Bytes data;
    int32_t bcc;
  };
  const Case cases[] = {
      {0, {}, 0},
      {0x1234, {}, 0x34},
      {0, {0x01, 0x02, 0x04, 0x08}, 0x0f},
      {0xff, {0xff}, 0},
      {-1, {0x0f}, 0xf0},  // only the low byte of init counts
      {0, {0x02, 0x00, 0x41, 0x03}, 0x40},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qelt_calculate_bcc(c.init, c.data.data(), len32(c.data)), c.bcc);
  const unsigned char byte = 0x55;
  EXPECT_EQ(qelt_calculate_bcc(0x11, &byte, -4), 0x11);
}

// Each RFC 1321 message through the bytes and the file variant.
TEST(Md5, Rfc1321Suite) {
  host_test::TempDir dir;
  for (const std::string &line : host_test::data_lines("md5_rfc1321.txt")) {
    std::istringstream f(line);
    std::string len, hex, md5;
    f >> len >> hex >> md5;
    Bytes msg = from_hex(hex);
    Digest d{};
    EXPECT_EQ(qelt_md5_hash(msg.empty() ? nullptr : msg.data(), len32(msg), d.data()), 16);
    EXPECT_EQ(to_hex(d.data(), d.size()), md5) << line;
    EXPECT_EQ(md5_file_hex(dir.file("m" + len, msg)), md5) << line;
  }
}

TEST(HmacMd5, Rfc2202Cases) {
  host_test::TempDir dir;
  for (const std::string &line : host_test::data_lines("hmac_md5_rfc2202.txt")) {
    std::istringstream f(line);
    std::string num, klen, khex, dlen, dhex, mac;
    f >> num >> klen >> khex >> dlen >> dhex >> mac;
    Bytes key = from_hex(khex), msg = from_hex(dhex);
    // The module hands over a 1024-byte buffer: only 16 bytes are written.
    std::array<unsigned char, 1024> out;
    out.fill(0xee);
    EXPECT_EQ(qelt_hmac_md5_hash(chars(msg), len32(msg), chars(key), len32(key), out.data()), 16);
    EXPECT_EQ(to_hex(out.data(), 16), mac) << "case " << num;
    EXPECT_EQ(out[16], 0xee) << "case " << num;
    EXPECT_EQ(hmac_file_hex(dir.file("h" + num, msg), key), mac) << "case " << num;
  }
}

TEST(HmacMd5, EmptyKeyAndMessage) {
  const std::string expected = "74e6f7298a9c2d168935f58c001bad88";
  Digest d{};
  EXPECT_EQ(qelt_hmac_md5_hash(nullptr, 0, nullptr, 0, d.data()), 16);
  EXPECT_EQ(to_hex(d.data(), d.size()), expected);
  d = {};
  EXPECT_EQ(qelt_hmac_md5_hash("", 0, "", 0, d.data()), 16);
  EXPECT_EQ(to_hex(d.data(), d.size()), expected);
  host_test::TempDir dir;
  EXPECT_EQ(hmac_file_hex(dir.file("empty", {}), {}), expected);
}

// A file of several read chunks against OpenSSL's one-shot functions on the
// same bytes.
TEST(Digest, LargeFileMatchesOpenSsl) {
  const Bytes data = host_test::pattern_bytes((1u << 20) + 12345u);
  const Bytes key = host_test::pattern_bytes(100, 7);  // longer than a block
  host_test::TempDir dir;
  std::string path = dir.file("big", data);

  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  ASSERT_EQ(EVP_Digest(data.data(), data.size(), md, &md_len, EVP_md5(), nullptr), 1);
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t mac_len = 0;
  ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "MD5", nullptr, key.data(), key.size(), data.data(),
                      data.size(), mac, sizeof mac, &mac_len),
            nullptr);

  EXPECT_EQ(md5_file_hex(path), to_hex(md, md_len));
  EXPECT_EQ(hmac_file_hex(path, key), to_hex(mac, mac_len));
  Digest d{};
  EXPECT_EQ(qelt_md5_hash(data.data(), len32(data), d.data()), 16);
  EXPECT_EQ(to_hex(d.data(), d.size()), to_hex(md, md_len));
}

TEST(Digest, UnreadableFileLeavesDigestUntouched) {
  host_test::TempDir dir;
  const std::string missing = dir.path() + "/missing";
  const unsigned char key[] = {1, 2, 3};
  for (const char *path :
       {missing.c_str(), dir.path().c_str(), static_cast<const char *>(nullptr)}) {
    Digest d;
    d.fill(0xee);
    EXPECT_LT(qelt_md5_hash_file(path, d.data()), 0);
    EXPECT_LT(qelt_hmac_md5_hash_file(path, key, 3, d.data()), 0);
    Digest untouched;
    untouched.fill(0xee);
    EXPECT_EQ(d, untouched) << (path ? path : "(null)");
  }
}

TEST(Digest, BadArgumentsAreNegative) {
  Digest d{};
  const unsigned char b[4] = {};
  EXPECT_LT(qelt_md5_hash(b, -1, d.data()), 0);
  EXPECT_LT(qelt_md5_hash(nullptr, 4, d.data()), 0);
  EXPECT_LT(qelt_hmac_md5_hash("abc", -1, "k", 1, d.data()), 0);
  EXPECT_LT(qelt_hmac_md5_hash("abc", 3, "k", -1, d.data()), 0);
  EXPECT_LT(qelt_hmac_md5_hash("abc", 3, nullptr, 5, d.data()), 0);
  host_test::TempDir dir;
  std::string path = dir.file("f", {1, 2});
  EXPECT_LT(qelt_hmac_md5_hash_file(path.c_str(), b, -1, d.data()), 0);
  EXPECT_EQ(d, Digest{});
}

}  // namespace
