// Base64 operations of the host stand-in, against RFC 4648 and OpenSSL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "commonclass/qelt_device.h"
#include "test_util.hpp"

namespace {

using host_test::Bytes;

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// OpenSSL's encoder as the reference: padded, no line breaks.
std::string reference_encode(const Bytes &data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), data.data(),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Decodes and checks the contract every success shares: the count, the
// bytes and the zero byte after them.
::testing::AssertionResult decodes_to(const std::string &text, const Bytes &expected) {
  int32_t count = -7;
  Owned<unsigned char> out(
      qelt_base64_decode(text.data(), static_cast<int32_t>(text.size()), &count));
  if (!out) return ::testing::AssertionFailure() << "'" << text << "' was rejected";
  if (count != static_cast<int32_t>(expected.size()) ||
      !std::equal(expected.begin(), expected.end(), out.get())) {
    return ::testing::AssertionFailure()
           << "'" << text << "' gave "
           << host_test::to_hex(out.get(), static_cast<std::size_t>(count < 0 ? 0 : count));
  }
  if (out.get()[count] != 0)
    return ::testing::AssertionFailure() << "'" << text << "': no zero byte after the data";
  return ::testing::AssertionSuccess();
}

struct Vector {
  Bytes data;
  std::string text;
};

std::vector<Vector> rfc4648_vectors() {
  std::vector<Vector> v;
  for (const std::string &line : host_test::data_lines("base64_rfc4648.txt")) {
    std::istringstream f(line);
    std::string len, hex, text;
    f >> len >> hex >> text;
    v.push_back({host_test::from_hex(hex), text == "-" ? "" : text});
  }
  return v;
}

TEST(Base64, Rfc4648VectorsBothWays) {
  for (const Vector &v : rfc4648_vectors()) {
    Owned<char> enc(qelt_base64_encode(reinterpret_cast<const char *>(v.data.data()),
                                       static_cast<int32_t>(v.data.size())));
    ASSERT_TRUE(enc);
    EXPECT_EQ(std::string(enc.get()), v.text);

    EXPECT_TRUE(decodes_to(v.text, v.data));
    // Unpadded input decodes the same.
    std::string bare = v.text.substr(0, v.text.find('='));
    EXPECT_TRUE(decodes_to(bare, v.data));
    // ASCII whitespace anywhere is skipped.
    std::string spaced = "\r\n";
    for (char c : v.text) {
      spaced += c;
      spaced += " \t";
    }
    spaced += "\n\v\f";
    EXPECT_TRUE(decodes_to(spaced, v.data));
  }
}

TEST(Base64, AllByteValuesAndLengthsMatchOpenSsl) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 254u, 255u, 256u}) {
    Bytes data(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    Owned<char> enc(
        qelt_base64_encode(reinterpret_cast<const char *>(data.data()), static_cast<int32_t>(n)));
    ASSERT_TRUE(enc);
    EXPECT_EQ(std::string(enc.get()), reference_encode(data)) << n;
    EXPECT_TRUE(decodes_to(enc.get(), data)) << n;
  }
}

TEST(Base64, EncodeEdges) {
  Owned<char> empty(qelt_base64_encode(nullptr, 0));
  ASSERT_TRUE(empty);
  EXPECT_STREQ(empty.get(), "");
  EXPECT_EQ(qelt_base64_encode("abc", -1), nullptr);
  EXPECT_EQ(qelt_base64_encode(nullptr, 3), nullptr);
  // Only len bytes are encoded, zero bytes included.
  Owned<char> part(qelt_base64_encode("a\0bcdef", 3));
  ASSERT_TRUE(part);
  EXPECT_STREQ(part.get(), "YQBi");
}

TEST(Base64, DecodeEmptyGivesZeroByte) {
  for (const char *text : {"", " \r\n\t"}) EXPECT_TRUE(decodes_to(text, {})) << "'" << text << "'";
  int32_t count = -7;
  Owned<unsigned char> out(qelt_base64_decode(nullptr, 0, &count));
  ASSERT_TRUE(out);
  EXPECT_EQ(out.get()[0], 0);
  EXPECT_EQ(count, 0);
}

TEST(Base64, DecodeReadsOnlyLenCharacters) {
  // "Zm9vYmFy" is "foobar"; only the first 4 characters count.
  int32_t count = 0;
  Owned<unsigned char> out(qelt_base64_decode("Zm9vYmFy", 4, &count));
  ASSERT_TRUE(out);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(reinterpret_cast<const char *>(out.get()), "foo");
  // Works without an out_len as well.
  Owned<unsigned char> again(qelt_base64_decode("Zm9v", 4, nullptr));
  EXPECT_TRUE(again);
}

TEST(Base64, DecodeRejections) {
  const std::string cases[] = {
      "Z",         // a single leftover character
      "Zm9vY",     // the same after a full quantum
      "Zg=",       // padding too short
      "Zg===",     // padding too long
      "Zm8==",     // two '=' after three characters
      "=Zg=",      // padding first
      "====",      // padding only
      "Zm9v=",     // padding after a complete quantum
      "Zm=9v",     // padding in the middle
      "Zg==Zg==",  // data after padding
      "Zm9v*",     // not in the alphabet
      "Zm9-",
      "Zm9_",                   // URL-safe alphabet is not accepted
      "Zm9v\x80",               // non-ASCII byte
      std::string("Zm\0v", 4),  // NUL within len
  };
  for (const std::string &text : cases) {
    int32_t count = 99;
    unsigned char *out = qelt_base64_decode(text.data(), static_cast<int32_t>(text.size()), &count);
    EXPECT_EQ(out, nullptr) << "'" << text << "' accepted";
    std::free(out);
    EXPECT_EQ(count, 0) << "'" << text << "'";
  }
  int32_t count = 99;
  EXPECT_EQ(qelt_base64_decode("Zm9v", -1, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(qelt_base64_decode(nullptr, 4, &count), nullptr);
}

// Sizes around the reader's internal chunk of 48 KiB and not multiples of 3.
TEST(Base64, BinaryFileMatchesEncodingOfItsBytes) {
  host_test::TempDir dir;
  for (std::size_t n : {0u, 1u, 2u, 3u, 49151u, 49152u, 49153u, 300001u}) {
    Bytes data = host_test::pattern_bytes(n, static_cast<uint32_t>(n));
    std::string path = dir.file("f" + std::to_string(n), data);
    char *text = reinterpret_cast<char *>(&dir);  // must be overwritten
    int32_t len = qelt_binfile_2base64(path.c_str(), &text);
    Owned<char> owned(text);
    ASSERT_NE(text, nullptr) << n;
    std::string expected = reference_encode(data);
    EXPECT_EQ(len, static_cast<int32_t>(expected.size())) << n;
    EXPECT_EQ(std::string(text), expected) << n;
  }
}

TEST(Base64, BinaryFileFailures) {
  host_test::TempDir dir;
  const std::string missing = dir.path() + "/missing";
  for (const char *path :
       {missing.c_str(), dir.path().c_str(), static_cast<const char *>(nullptr)}) {
    char *text = reinterpret_cast<char *>(&dir);
    EXPECT_LT(qelt_binfile_2base64(path, &text), 0) << (path ? path : "(null)");
    EXPECT_EQ(text, nullptr);
  }
  std::string ok = dir.file("ok", {1, 2, 3});
  EXPECT_LT(qelt_binfile_2base64(ok.c_str(), nullptr), 0);
}

// Bytes this process has read so far (rchar), or -1 where the kernel does
// not tell.
int64_t bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    int64_t value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return -1;
}

TEST(Base64, OversizedFileFailsBeforeItIsRead) {
  // 1610612733 bytes is the largest file whose text fits the int32_t
  // result. Sparse files cost nothing; reading one would take seconds and
  // gigabytes.
  host_test::TempDir dir;
  for (int64_t size : {int64_t{1610612734}, int64_t{2147483648}}) {
    SCOPED_TRACE(size);
    if (size > std::numeric_limits<off_t>::max())
      continue;  // a 32-bit off_t: open() refuses such a file anyway
    std::string path = dir.file("sparse" + std::to_string(size), {});
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    int64_t before = bytes_read_by_process();
    char *text = reinterpret_cast<char *>(&dir);
    EXPECT_EQ(qelt_binfile_2base64(path.c_str(), &text), -1);
    EXPECT_EQ(text, nullptr);
    if (before >= 0) {
      // Braces kept: the assertion is an if-else statement itself.
      EXPECT_LT(bytes_read_by_process() - before, 1 << 20) << "the file was read";
    }
  }
}

TEST(Base64, FilesOfUnknownSizeAreReadToTheirEnd) {
  // A pseudo-file reports size 0 and a FIFO none: neither may be cut to
  // the size fstat gives.
  host_test::Bytes version = host_test::read_file("/proc/version");
  ASSERT_FALSE(version.empty());
  char *text = nullptr;
  ASSERT_GT(qelt_binfile_2base64("/proc/version", &text), 0);
  Owned<char> owned(text);
  EXPECT_EQ(std::string(text), reference_encode(version));

  // The writer is a shell command: threads and forks hang under the cross
  // builds' user-mode emulation, spawned commands do not.
  host_test::TempDir dir;
  Bytes data = host_test::pattern_bytes(100001);
  std::string source = dir.file("source", data);
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string writer = "(cat '" + source + "' > '" + fifo + "') < /dev/null > /dev/null 2>&1 &";
  ASSERT_EQ(std::system(writer.c_str()), 0);
  char *streamed = nullptr;
  int32_t len = qelt_binfile_2base64(fifo.c_str(), &streamed);
  // Should the FIFO not have been opened, the writer still waits: let it go.
  int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  unlink(fifo.c_str());
  Owned<char> owned_streamed(streamed);
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(len, static_cast<int32_t>(reference_encode(data).size()));
  EXPECT_EQ(std::string(streamed), reference_encode(data));
}

}  // namespace
