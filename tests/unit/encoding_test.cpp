// Base64 and file conversion methods against the fake device.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "js_harness.hpp"

namespace {

using fake::calls_of;
using fake::device;

class EncodingTest : public JsTest {
 protected:
  void SetUp() override {
    JsTest::SetUp();
    char tmpl[] = "/tmp/commonclass-encoding-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::remove((dir_ + "/out.bin").c_str());
    rmdir(dir_.c_str());
    JsTest::TearDown();
  }
  static std::string file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

// A decoder that hands out the given bytes (a zero byte after them, as the
// device does) and reports the given count.
auto decodes(std::vector<uint8_t> data, int32_t count) {
  data.push_back(0);
  return [data, count](const char *, int32_t, int32_t *out) {
    *out = count;
    return fake::new_bytes(data);
  };
}

TEST_F(EncodingTest, Base64EncodeReturnsTheTextWithoutTerminator) {
  device().base64_encode = [](const char *, int32_t) { return fake::new_text("YWI="); };
  EXPECT_EQ(js("bytes(c.base64Encode('abc', 2))"), "[89,87,73,61]");
  auto call = calls_of("base64_encode").at(0);
  EXPECT_EQ(call.ints[0], 2);
  EXPECT_EQ(std::string(call.bytes[0].begin(), call.bytes[0].end()), "ab");
}

TEST_F(EncodingTest, Base64CountsAreKeptWithinTheString) {
  // The operation is never told to read more bytes than the string holds.
  struct Case {
    const char *call;
    int64_t passed;
  } cases[] = {
      {"c.base64Encode('abc', 1000)", 3},  {"c.base64Encode('abc', -4)", 0},
      {"c.base64Encode('abc')", 0},        {"c.base64Encode('h\\u00e9', 3)", 3},
      {"c.base64Encode('a\\0b', 3)", 3},   {"c.base64Decode('YWJj', 99)", 4},
      {"c.base64Decode('YWJj')", 0},       {"c.base64Decode('YWJj', -1)", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    fake::reset();
    EXPECT_EQ(js(std::string(c.call) + ".byteLength"), "0") << "no text or data: empty result";
    ASSERT_EQ(device().calls.size(), 1u);
    EXPECT_EQ(device().calls[0].ints[0], c.passed);
  }
}

TEST_F(EncodingTest, Base64DecodeStopsAtTheFirstZeroByte) {
  struct Case {
    std::vector<uint8_t> data;
    int32_t count;
    const char *result;
  } cases[] = {
      {{0x61, 0x62, 0x63, 0x00}, 5, "[97,98,99]"},  // the zero byte wins over the count
      {{0x00, 0x41}, 2, "[]"},
      {{0x61, 0x62, 0x63}, 2, "[97,98]"},           // never past the reported count
      {{0x61}, 0, "[]"},
      {{0x61}, -3, "[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    device().base64_decode = decodes(c.data, c.count);
    EXPECT_EQ(js("bytes(c.base64Decode('ignored', 7))"), c.result);
  }
}

TEST_F(EncodingTest, Base64ToBinfileWritesEveryDecodedByte) {
  device().base64_decode = decodes({0x00, 0x01, 0x02}, 3);
  std::string path = dir_ + "/out.bin";
  EXPECT_EQ(js("c.base64_2binfile('" + path + "', 'AAEC')"), "0");
  EXPECT_EQ(file(path), std::string("\x00\x01\x02", 3));
  auto call = calls_of("base64_decode").at(0);
  EXPECT_EQ(call.ints[0], 4);  // the text's length
}

TEST_F(EncodingTest, Base64ToBinfileFailures) {
  std::string path = dir_ + "/out.bin";
  // Nothing decoded: -1 and no file.
  device().base64_decode = [](const char *, int32_t, int32_t *) { return nullptr; };
  EXPECT_EQ(js("c.base64_2binfile('" + path + "', '!!')"), "-1");
  device().base64_decode = decodes({}, 0);
  EXPECT_EQ(js("c.base64_2binfile('" + path + "', '')"), "-1");
  struct stat st;
  EXPECT_NE(stat(path.c_str(), &st), 0) << "no file is created";
  // A directory that does not exist, and a file that cannot take the data.
  device().base64_decode = decodes({1, 2, 3}, 3);
  EXPECT_EQ(js("c.base64_2binfile('" + dir_ + "/no/such/dir/f', 'AQID')"), "-1");
  EXPECT_EQ(js("c.base64_2binfile('/dev/full', 'AQID')"), "-1") << "a short write is a failure";
}

TEST_F(EncodingTest, BinfileToBase64) {
  device().binfile_2base64 = [](const char *, char **text) {
    *text = fake::new_text("AAEC");
    return 4;
  };
  EXPECT_EQ(js("c.binfile_2base64('/some/file', 'ignored')"), "\"AAEC\"");
  EXPECT_EQ(calls_of("binfile_2base64").at(0).texts[0], "/some/file");
  device().binfile_2base64 = [](const char *, char **) { return -1; };
  EXPECT_EQ(js("c.binfile_2base64('/missing')"), "null");
}

}  // namespace
