// Base64 and file conversion methods against the fake device.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_fixture.hpp"

namespace {

using fake::calls_of;
using fake::device;
using fake::Op;

using EncodingTest = FileTest;

TEST_F(EncodingTest, Base64EncodeGetsTheStringsBytes) {
  device().base64_encode = [](const char *, int32_t) { return fake::new_text("YWI="); };
  EXPECT_EQ(js("bytes(c.base64Encode('abc', 2))"), "[89,87,73,61]") << "the text, no terminator";
  struct Case {
    const char *call;
    std::string bytes;
  } cases[] = {
      {"c.base64Encode('abc', 2)", "ab"},
      {"c.base64Encode('a\\0b', 3)", std::string("a\0b", 3)},  // NULs are data
      {"c.base64Encode('h\\u00e9', 3)", "h\xc3\xa9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    fake::reset();
    js(c.call);
    auto call = calls_of(Op::base64_encode).at(0);
    EXPECT_EQ(std::string(call.bytes[0].begin(), call.bytes[0].end()), c.bytes);
  }
}

TEST_F(EncodingTest, Base64CountsAreKeptWithinTheString) {
  // The operation is never told to read more bytes than the string holds.
  struct Case {
    const char *call;
    int64_t passed;
  } cases[] = {
      {"c.base64Encode('abc', 1000)", 3}, {"c.base64Encode('abc', -4)", 0},
      {"c.base64Encode('abc')", 0},       {"c.base64Encode('h\\u00e9', 3)", 3},
      {"c.base64Encode('a\\0b', 3)", 3},  {"c.base64Decode('YWJj', 99)", 4},
      {"c.base64Decode('YWJj')", 0},      {"c.base64Decode('YWJj', -1)", 0},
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
      {{0x61, 0x62, 0x63}, 2, "[97,98]"},  // never past the reported count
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
  auto call = calls_of(Op::base64_decode).at(0);
  EXPECT_EQ(call.ints[0], 4);  // the text's length
}

// A decoder that, like the device's, refuses a NUL among the characters it
// is given, and decodes anything else to "ABC".
unsigned char *refuses_nul(const char *text, int32_t len, int32_t *count) {
  if (std::memchr(text, '\0', static_cast<size_t>(len))) return nullptr;
  *count = 3;
  return fake::new_bytes({'A', 'B', 'C', 0});
}

TEST_F(EncodingTest, Base64TextWithANulIsDecodedWhole) {
  // Its C length would decode "QUJD", the part before the NUL, to "ABC".
  device().base64_decode = refuses_nul;
  device().rsa_decrypt = [](const unsigned char *, int32_t, const unsigned char *, int32_t,
                            unsigned char **out) {
    *out = fake::new_bytes({'o', 'k'});
    return 2;
  };
  const std::string path = dir_ + "/out.bin";
  put(path, "old");
  EXPECT_EQ(js("c.base64_2binfile('" + path + "', 'QUJD\\u0000REVG')"), "-1");
  EXPECT_EQ(file(path), "old");
  EXPECT_EQ(js("c.stringRsaDecrypt('QUJD\\u0000REVG', 'k')"), "null");
  EXPECT_TRUE(calls_of(Op::rsa_decrypt).empty());
  for (const auto &call : calls_of(Op::base64_decode)) EXPECT_EQ(call.ints[0], 9);
  // Without the NUL both work as before.
  EXPECT_EQ(js("c.base64_2binfile('" + path + "', 'QUJD')"), "0");
  EXPECT_EQ(file(path), "ABC");
  EXPECT_EQ(js("bytes(c.stringRsaDecrypt('QUJD', 'k'))"), "[111,107]");
}

TEST_F(EncodingTest, Base64ToBinfileReplacesTheWholeContent) {
  // Appending or writing without truncation leaves old bytes behind.
  const char *olds[] = {nullptr, "", "a much longer old content than the new one"};
  for (const char *old : olds) {
    SCOPED_TRACE(old ? old : "(no file)");
    std::string path = dir_ + "/out.bin";
    std::remove(path.c_str());
    if (old) put(path, old);
    device().base64_decode = decodes("new");
    EXPECT_EQ(write_call(path), "0");
    EXPECT_EQ(file(path), "new");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"}) << "no temporary is left";
  }
}

TEST_F(EncodingTest, Base64ToBinfileKeepsPermissionBits) {
  // An existing file keeps its bits; a new one gets 0666 less the umask.
  struct Case {
    mode_t existing;  // 0: no file yet
    mode_t umask_bits;
    mode_t expected;
  } cases[] = {
      {0640, 022, 0640}, {0755, 022, 0755}, {0604, 077, 0604}, {0, 027, 0640}, {0, 002, 0664},
  };
  std::string path = dir_ + "/out.bin";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.existing) + " " + std::to_string(c.umask_bits));
    std::remove(path.c_str());
    if (c.existing) put(path, "old", c.existing);
    mode_t saved = umask(c.umask_bits);
    device().base64_decode = decodes("new");
    EXPECT_EQ(write_call(path), "0");
    umask(saved);
    EXPECT_EQ(mode_of(path) & 07777, c.expected);
  }
}

TEST_F(EncodingTest, Base64ToBinfileKeepsTheOwnerWhereItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process can give a file away";
  std::string path = dir_ + "/out.bin";
  put(path, "old");
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  device().base64_decode = decodes("new");
  EXPECT_EQ(write_call(path), "0");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(EncodingTest, Base64ToBinfileWritesThroughSymbolicLinks) {
  // The file a link names is replaced; the link stays a link.
  put(dir_ + "/real.bin", "old content");
  ASSERT_EQ(symlink("real.bin", (dir_ + "/link").c_str()), 0);
  ASSERT_EQ(symlink("created.bin", (dir_ + "/dangling").c_str()), 0);
  device().base64_decode = decodes("new");
  EXPECT_EQ(write_call(dir_ + "/link"), "0");
  EXPECT_EQ(write_call(dir_ + "/dangling"), "0");
  EXPECT_TRUE(S_ISLNK(mode_of(dir_ + "/link")));
  EXPECT_TRUE(S_ISLNK(mode_of(dir_ + "/dangling")));
  EXPECT_EQ(file(dir_ + "/real.bin"), "new");
  EXPECT_EQ(file(dir_ + "/created.bin"), "new");
  EXPECT_EQ(entries(), (std::vector<std::string>{"created.bin", "dangling", "link", "real.bin"}));
}

TEST_F(EncodingTest, PathsWithNulAreRefusedWithoutDeviceCall) {
  // Only "a.txt" would be opened, though the script checked "a.txt\0.png".
  device().base64_decode = decodes("data");
  device().binfile_2base64 = [](const char *, char **text) {
    *text = fake::new_text("ZGF0YQ==");
    return 8;
  };
  put(dir_ + "/b.txt", "data");
  struct Case {
    std::string call;
    const char *result;
  } cases[] = {
      {"c.base64_2binfile('" + dir_ + "/a.txt\\u0000.png', 'ZGF0YQ==')", "-1"},
      {"c.base64_2binfile('" + dir_ + "/a.txt\\u0000', 'ZGF0YQ==')", "-1"},
      {"c.binfile_2base64('" + dir_ + "/b.txt\\u0000.png')", "null"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    fake::reset();
    EXPECT_EQ(js(c.call), c.result);
    EXPECT_TRUE(device().calls.empty());
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"b.txt"}) << "no file is created";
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
  // A directory that does not exist, or is the path.
  device().base64_decode = decodes({1, 2, 3}, 3);
  EXPECT_EQ(js("c.base64_2binfile('" + dir_ + "/no/such/dir/f', 'AQID')"), "-1");
  EXPECT_EQ(js("c.base64_2binfile('" + dir_ + "', 'AQID')"), "-1");
  EXPECT_EQ(js("c.base64_2binfile('" + dir_ + "/', 'AQID')"), "-1");
  EXPECT_TRUE(entries().empty());
}

TEST_F(EncodingTest, Base64ToBinfileKeepsTheOldFileWhenTheWriteFails) {
  // Over the file size limit: the old content stays and no temporary is left.
  std::string path = dir_ + "/out.bin";
  put(path, "old content");
  device().base64_decode = decodes(std::string(10000, 'x'));
  std::string result;
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    result = write_call(path);
  }
  EXPECT_EQ(result, "-1");
  EXPECT_EQ(file(path), "old content");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"});
}

TEST_F(EncodingTest, Base64ToBinfileRespectsWhatTheProcessMayWrite) {
  // Run as a user other than the files' owner (when root, as nobody): a
  // file it may not write is refused even in a folder it may write (renaming
  // over it would succeed), and a file it may write in a folder it may not
  // is still written, in place.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  std::string readonly = dir_ + "/readonly.bin";
  put(readonly, "old", 0444);
  std::string locked = dir_ + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  std::string open_file = locked + "/open.bin";
  put(open_file, "old content", 0666);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  struct stat before;
  ASSERT_EQ(stat(open_file.c_str(), &before), 0);
  device().base64_decode = decodes("new");

  std::string readonly_result, open_result;
  {
    NotTheOwner other;
    ASSERT_TRUE(other.ok());
    readonly_result = write_call(readonly);
    open_result = write_call(open_file);
  }
  EXPECT_EQ(readonly_result, "-1");
  EXPECT_EQ(open_result, "0");
  EXPECT_EQ(file(readonly), "old");
  EXPECT_EQ(file(open_file), "new");
  struct stat after;
  ASSERT_EQ(stat(open_file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
  EXPECT_EQ(entries(), (std::vector<std::string>{"locked", "readonly.bin"}));
  chmod(locked.c_str(), 0755);
}

TEST_F(EncodingTest, Base64ToBinfileWritesAFifoInPlace) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader that takes everything (no more than any pipe holds, so this
  // thread can read it afterwards) gets the bytes, and the FIFO stays.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string small(4000, 's');
  device().base64_decode = decodes(small);
  EXPECT_EQ(write_call(fifo), "0");
  std::string got(small.size() + 1, '\0');
  EXPECT_EQ(read(reader, &got[0], got.size()), static_cast<ssize_t>(small.size()));
  close(reader);
  EXPECT_EQ(got.substr(0, small.size()), small);
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));

  // One that goes away after 10 bytes: -1 and no SIGPIPE (which would end
  // this process), and the signal mask is as it was.
  ASSERT_EQ(std::system(("head -c 10 '" + fifo + "' < /dev/null > /dev/null 2>&1 &").c_str()), 0);
  device().base64_decode = decodes(std::string(1 << 20, 'z'));  // far more than a pipe holds
  EXPECT_EQ(write_call(fifo), "-1");
  // Should the FIFO not have been opened, the reader still waits: let it go.
  int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  sigset_t blocked, pending;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&blocked, SIGPIPE));
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(EncodingTest, BinfileToBase64) {
  device().binfile_2base64 = [](const char *, char **text) {
    *text = fake::new_text("AAEC");
    return 4;
  };
  EXPECT_EQ(js("c.binfile_2base64('/some/file', 'ignored')"), "\"AAEC\"");
  EXPECT_EQ(calls_of(Op::binfile_2base64).at(0).texts[0], "/some/file");
  device().binfile_2base64 = [](const char *, char **) { return -1; };
  EXPECT_EQ(js("c.binfile_2base64('/missing')"), "null");
}

}  // namespace
