// Checksum and digest methods against the fake device.
#include <cstring>
#include <string>
#include <vector>

#include "alloc_hooks.hpp"
#include "js_harness.hpp"

namespace {

using DigestTest = JsTest;
using fake::calls_of;
using fake::device;
using fake::Op;

TEST_F(DigestTest, BccPassesZeroTheBytesAndTheirCount) {
  device().calculate_bcc = [](int32_t, const unsigned char *, int32_t) { return 0x1234abcd; };
  EXPECT_EQ(js("c.calculateBcc([1, 2, 300])"), std::to_string(0xabcd));
  auto call = calls_of(Op::calculate_bcc).at(0);
  EXPECT_EQ(call.ints, (std::vector<int64_t>{0, 3}));
  EXPECT_EQ(call.bytes[0], (std::vector<uint8_t>{1, 2, 44}));

  device().calculate_bcc = [](int32_t, const unsigned char *, int32_t) { return -1; };
  EXPECT_EQ(js("c.calculateBcc([])"), "65535") << "low 16 bits, never negative";
  EXPECT_EQ(calls_of(Op::calculate_bcc).at(1).ints, (std::vector<int64_t>{0, 0}));
}

// The result is 0 for a string, for no argument and for an array alike, and no device operation
// runs.
TEST_F(DigestTest, Crc32ComputesNothing) {
  EXPECT_EQ(js("[c.crc32('abc'), c.crc32(), c.crc32([1, 2])]"), "[0,0,0]");
  EXPECT_TRUE(fake::ops_called().empty());
}

TEST_F(DigestTest, Md5HashIsAlwaysSixteenNumbers) {
  device().md5_hash = [](const unsigned char *, int32_t, unsigned char *d) {
    for (int i = 0; i < 17; i++) d[i] = static_cast<unsigned char>(0xf0 + i);  // 17th is ignored
    return 16;
  };
  EXPECT_EQ(js("c.md5Hash([0x61, 0x62, 0x63])"),
            "[240,241,242,243,244,245,246,247,248,249,250,251,252,253,254,255]");
  EXPECT_EQ(calls_of(Op::md5_hash).at(0).bytes[0], (std::vector<uint8_t>{0x61, 0x62, 0x63}));
  device().md5_hash = nullptr;  // writes nothing
  EXPECT_EQ(js("c.md5Hash()"), "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
  EXPECT_EQ(calls_of(Op::md5_hash).at(1).ints[0], 0);
}

TEST_F(DigestTest, FileDigestsGiveNullWhenTheFileCannotBeRead) {
  device().md5_hash_file = [](const char *, unsigned char *) { return -1; };
  device().hmac_md5_hash_file = [](const char *, const unsigned char *, int32_t, unsigned char *) {
    return -1;
  };
  EXPECT_EQ(js("[c.md5HashFile('/missing'), c.hmacMd5HashFile('/missing', [1])]"), "[null,null]");

  device().md5_hash_file = [](const char *, unsigned char *d) {
    d[0] = 7;
    return 0;
  };
  device().hmac_md5_hash_file = [](const char *, const unsigned char *, int32_t, unsigned char *d) {
    d[15] = 9;
    return 16;
  };
  EXPECT_EQ(js("c.md5HashFile('/f')"), "[7,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
  EXPECT_EQ(js("c.hmacMd5HashFile('/f', [1, 2, 258])"), "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,9]");
  auto call = calls_of(Op::hmac_md5_hash_file).at(1);
  EXPECT_EQ(call.texts[0], "/f");
  EXPECT_EQ(call.ints[0], 3);
  EXPECT_EQ(call.bytes[0], (std::vector<uint8_t>{1, 2, 2}));
}

TEST_F(DigestTest, HmacMd5HashCopiesAsManyBytesAsTheOperationWrote) {
  int32_t answer = 16;
  device().hmac_md5_hash = [&](const char *, int32_t, const char *, int32_t, unsigned char *out) {
    for (int i = 0; i < 1024; i++) out[i] = static_cast<unsigned char>(i);
    return answer;
  };
  EXPECT_EQ(js("bytes(c.hmacMd5Hash('abc', 'k\\u00e9y!'))"),
            "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]");
  auto call = calls_of(Op::hmac_md5_hash).at(0);
  EXPECT_EQ(call.ints, (std::vector<int64_t>{3, 5}));  // byte lengths
  for (auto [n, result] : {std::pair{0, "0"}, {1024, "1024"}, {1025, "null"}, {-1, "null"}}) {
    SCOPED_TRACE(n);
    answer = n;
    EXPECT_EQ(js("(r => r === null ? null : r.byteLength)(c.hmacMd5Hash('m', 'k'))"), result);
  }
}

TEST_F(DigestTest, HmacMd5HashTakesMessageAndKeyWhole) {
  // Data, not names: bytes after a NUL count.
  EXPECT_EQ(js("c.hmacMd5Hash('a\\0b', 'k\\0k').byteLength"), "16");
  auto call = calls_of(Op::hmac_md5_hash).at(0);
  EXPECT_EQ(call.ints, (std::vector<int64_t>{3, 3}));
  EXPECT_EQ(call.bytes,
            (std::vector<std::vector<uint8_t>>{{0x61, 0x00, 0x62}, {0x6b, 0x00, 0x6b}}));
}

// The key's address is visible to the test only inside the operation, so the handler registers it
// there. Each of the two calls registers one key, hence two wiped, and none may be left dirty or
// live once the methods have returned.
TEST_F(DigestTest, HmacMd5HashFileWipesItsCopyOfTheKey) {
  device().hmac_md5_hash_file = [](const char *, const unsigned char *key, int32_t n,
                                   unsigned char *) {
    alloc_hooks::watch_secret(key, static_cast<size_t>(n));
    return 16;
  };
  EXPECT_EQ(js("c.hmacMd5HashFile('/f', [1, 2, 3]).length"), "16");
  EXPECT_EQ(js("c.hmacMd5HashFile('/f', [4, 5, 6]).length"), "16");
  alloc_hooks::Secrets s = alloc_hooks::secrets();
  EXPECT_EQ(s.wiped, 2);
  EXPECT_EQ(s.dirty, 0);
  EXPECT_EQ(s.live, 0);
}

}  // namespace
