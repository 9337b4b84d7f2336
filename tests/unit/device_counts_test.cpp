// Counts and texts that a device operation reports beyond the buffer they
// concern: each is that operation's failure, answered with the method's
// failure result, and nothing past the buffer is read (the fake hands out
// exact allocations, so the sanitizer build reports any read past one).
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "file_fixture.hpp"

namespace {

using fake::calls_of;
using fake::device;
using fake::Op;

using DeviceCountsTest = FileTest;

size_t usable(const void *p) { return malloc_usable_size(const_cast<void *>(p)); }

// A buffer as the device library hands one out: the bytes, then `fill` in
// every further byte its allocation has, so no stray zero there can end a
// text or a read early.
unsigned char *handed_out(const std::string &bytes, char fill = 'x') {
  // Asked again for all the allocation has, so that filling it stays within
  // the object the compiler sees (_FORTIFY_SOURCE checks against that size).
  void *block = std::malloc(bytes.size());
  auto *p = static_cast<unsigned char *>(std::realloc(block, usable(block)));
  std::memset(p, fill, usable(p));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}
// The smallest count beyond p's allocation.
int32_t past(const void *p) { return static_cast<int32_t>(usable(p) + 1); }

// A decoder handing out "abc" with a count beyond its allocation.
unsigned char *decodes_past(const char *, int32_t, int32_t *count) {
  unsigned char *p = handed_out("abc");
  *count = past(p);
  return p;
}

// An RSA operation that succeeds with a plaintext of its own.
int32_t rsa_succeeds(const unsigned char *, int32_t, const unsigned char *, int32_t,
                     unsigned char **out) {
  *out = fake::new_bytes({'o', 'k'});
  return 2;
}

// An identifier operation that fills its whole buffer with no NUL.
template <typename Size>
int32_t fills_without_nul(char *buf, Size size) {
  std::memset(buf, 'x', static_cast<size_t>(size));
  return static_cast<int32_t>(size);
}
// One that writes a short text but reports the whole buffer as its length.
template <typename Size>
int32_t reports_the_buffer(char *buf, Size size) {
  std::strcpy(buf, "abc");
  return static_cast<int32_t>(size);
}

TEST_F(DeviceCountsTest, CountsAndTextsBeyondTheBufferAreFailures) {
  const std::string out = dir_ + "/out.bin";
  struct Case {
    const char *what;
    std::function<void()> install;
    std::string call;
    const char *result;
    std::vector<Op> not_called = {};  // operations that must not be reached
  } cases[] = {
      // Identifiers: the text and its NUL must lie in the buffer of 8 bytes.
      {"chip id without NUL", [] { device().sysinfo_get_chip_id = fills_without_nul<int32_t>; },
       "c.getCpuid(8)", "null"},
      {"uuid without NUL", [] { device().sysinfo_get_uuid = fills_without_nul<uint32_t>; },
       "c.getUuid(8)", "null"},
      {"mac without NUL", [] { device().sysinfo_get_uuid2mac = fills_without_nul<uint32_t>; },
       "c.getUuid2mac(8)", "null"},
      {"chip id length of the buffer",
       [] { device().sysinfo_get_chip_id = reports_the_buffer<int32_t>; }, "c.getCpuid(8)", "null"},
      {"uuid length of the buffer",
       [] { device().sysinfo_get_uuid = reports_the_buffer<uint32_t>; }, "c.getUuid(8)", "null"},
      {"mac length of the buffer",
       [] { device().sysinfo_get_uuid2mac = reports_the_buffer<uint32_t>; }, "c.getUuid2mac(8)",
       "null"},

      // Texts and bytes handed out.
      {"encoded text without NUL",
       [] {
         device().base64_encode = [](const char *, int32_t) {
           return reinterpret_cast<char *>(handed_out("YWJj"));
         };
       },
       "c.base64Encode('abc', 3).byteLength", "0"},
      {"decoded count", [] { device().base64_decode = decodes_past; },
       "c.base64Decode('YWJj', 4).byteLength", "0"},
      {"decoded count for a file", [] { device().base64_decode = decodes_past; },
       "c.base64_2binfile('" + out + "', 'YWJj')", "-1"},
      {"decoded count for RSA",
       [] {
         device().base64_decode = decodes_past;
         device().rsa_decrypt = rsa_succeeds;
       },
       "c.stringRsaDecrypt('YWJj', 'k')",
       "null",
       {Op::rsa_decrypt}},
      {"file text without NUL",
       [] {
         device().binfile_2base64 = [](const char *, char **text) {
           *text = reinterpret_cast<char *>(handed_out("AAEC"));
           return 4;
         };
       },
       "c.binfile_2base64('/some/file')", "null"},
      {"file text length",
       [] {
         device().binfile_2base64 = [](const char *, char **text) {
           *text = reinterpret_cast<char *>(handed_out(std::string("AAEC", 5)));
           return past(*text);
         };
       },
       "c.binfile_2base64('/some/file')", "null"},
      {"plaintext count, Base64 ciphertext",
       [] {
         device().base64_decode = decodes({1, 2, 3}, 3);
         device().rsa_decrypt = [](const unsigned char *, int32_t, const unsigned char *, int32_t,
                                   unsigned char **plain) {
           *plain = handed_out("ok");
           return past(*plain);
         };
       },
       "c.stringRsaDecrypt('AQID', 'k')", "null"},
      {"plaintext count, buffer ciphertext",
       [] {
         device().rsa_decrypt = [](const unsigned char *, int32_t, const unsigned char *, int32_t,
                                   unsigned char **plain) {
           *plain = handed_out("ok");
           return past(*plain);
         };
       },
       "c.arrayBufferRsaDecrypt(ab([1, 2]), 'k')", "null"},

      // Buffers the module passed.
      {"hex text count",
       [] {
         device().strops_char2hexchar = [](const unsigned char *, int32_t, char *,
                                           int32_t out_size) { return out_size + 1; };
         device().rsa_decrypt = rsa_succeeds;
       },
       "c.arrayBufferRsaDecrypt(ab([1, 2]), 'k')",
       "null",
       {Op::rsa_decrypt}},
      {"file digest count",
       [] { device().md5_hash_file = [](const char *, unsigned char *) { return 18; }; },
       "c.md5HashFile('/some/file')", "null"},
      {"file HMAC count",
       [] {
         device().hmac_md5_hash_file = [](const char *, const unsigned char *, int32_t,
                                          unsigned char *) { return 18; };
       },
       "c.hmacMd5HashFile('/some/file', [1, 2])", "null"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    put(out, "old");
    c.install();
    EXPECT_EQ(js(c.call), c.result);
    for (Op op : c.not_called) EXPECT_TRUE(calls_of(op).empty()) << op << " was called";
    EXPECT_EQ(file(out), "old") << "the file is left as it was";
  }
}

TEST_F(DeviceCountsTest, CountsWithinTheBufferStillSucceed) {
  // The bound is the allocation: its last byte may be counted, and a text
  // may end at the last byte of the buffer it was given.
  struct Case {
    const char *what;
    std::function<void()> install;
    const char *call;
    const char *result;
  } cases[] = {
      {"decoded bytes up to the allocation's end",
       [] {
         device().base64_decode = [](const char *, int32_t, int32_t *count) {
           unsigned char *p = handed_out("abc");
           *count = past(p) - 1;
           return p;
         };
       },
       "bytes(c.base64Decode('YWJj', 4)).length >= 3", "true"},
      {"identifier filling its buffer",
       [] {
         device().sysinfo_get_chip_id = [](char *buf, int32_t size) {
           std::memset(buf, 'x', static_cast<size_t>(size - 1));
           buf[size - 1] = '\0';
           return size - 1;
         };
       },
       "c.getCpuid(4)", "\"xxx\""},
      {"digest count of the whole buffer",
       [] { device().md5_hash_file = [](const char *, unsigned char *) { return 17; }; },
       "c.md5HashFile('/some/file').length", "16"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    c.install();
    EXPECT_EQ(js(c.call), c.result);
  }
}

}  // namespace
