// Trace of the host stand-in ($QELT_HOST_TRACE): one JSON line per
// operation with its non-secret arguments and its result, written whole
// from threads and processes, secrets only as lengths, and a trace that
// cannot be written never failing an operation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commonclass/qelt_device.h"
#include "file_size_limit.hpp"
#include "scenario_util.hpp"
#include "test_util.hpp"

namespace {

using host_test::Bytes;
using host_test::CapturedFd;
using nlohmann::json;

// Runs operations with a trace in effect, reads the trace back and compares it with the calls just
// made. The tests cover the fields and their source, the absence of secrets, whole lines from
// parallel writers, and a trace path that cannot be opened. Most checks go through has_fields on
// parsed lines; key order and secrets are checked on the raw text, where parsing would hide them.
// The parallel tests share call_many and expect_whole_lines, and must wait for their writers
// before they read the trace.
class TraceTest : public host_test::ScenarioFixture {};

// Every field of `want` is in `line` with the same value.
::testing::AssertionResult has_fields(const json &line, const json &want) {
  for (const auto &[key, value] : want.items())
    if (!line.contains(key) || line[key] != value)
      return ::testing::AssertionFailure() << "no " << key << ": " << value << " in " << line;
  return ::testing::AssertionSuccess();
}

TEST_F(TraceTest, EachOperationWritesItsNameArgumentsAndResult) {
  use_trace();
  const std::string file = host_test::readable_file();
  struct Case {
    std::function<void()> call;
    json want;
  };
  // Zeroed because the CBC case below also reads it as plaintext, key and IV.
  unsigned char out[1024] = {0};
  char buf[64];
  // The lambdas refer to the locals above, so they must run within this test. In the
  // qelt_system_with_res case the command prints six bytes into a buffer of four: `written` is 4
  // and the result is still 0.
  const Case cases[] = {
      {[] { qelt_sysinfo_get_totaldisk("/"); },
       {{"op", "qelt_sysinfo_get_totaldisk"}, {"path", "/"}, {"from", "host"}}},
      {[] { qelt_sysinfo_get_freedisk(nullptr); },
       {{"op", "qelt_sysinfo_get_freedisk"}, {"path", nullptr}, {"result", -1}}},
      {[&] { qelt_sysinfo_get_uuid(buf, 2); },
       {{"op", "qelt_sysinfo_get_uuid"}, {"size", 2}, {"result", -1}}},
      {[] { qelt_system_blocked("exit 4"); },
       {{"op", "qelt_system_blocked"}, {"command", "exit 4"}, {"ran", true}, {"result", 4}}},
      {[&] { qelt_system_with_res("printf abcdef", buf, 4); },
       {{"op", "qelt_system_with_res"},
        {"command", "printf abcdef"},
        {"size", 4},
        {"written", 4},
        {"result", 0}}},
      {[] { qelt_async_reboot(-3); },
       {{"op", "qelt_async_reboot"}, {"seconds", -3}, {"result", -1}}},
      {[] { std::free(qelt_base64_encode("abcd", 4)); },
       {{"op", "qelt_base64_encode"}, {"len", 4}, {"result", 8}}},
      {[] { std::free(qelt_base64_decode("Zm9v!", 5, nullptr)); },
       {{"op", "qelt_base64_decode"}, {"len", 5}, {"result", nullptr}}},
      {[&] { qelt_md5_hash_file(file.c_str(), out); },
       {{"op", "qelt_md5_hash_file"}, {"path", file}, {"result", 16}}},
      {[&] { qelt_hmac_md5_hash("msg", 3, "key!", 4, out); },
       {{"op", "qelt_hmac_md5_hash"}, {"msg_len", 3}, {"key_len", 4}, {"result", 16}}},
      {[] {
         // The start value 8 and the bytes 1, 2 and 4 each set a different bit, so 15 shows that
         // all four took part.
         const unsigned char d[] = {1, 2, 4};
         qelt_calculate_bcc(8, d, 3);
       },
       {{"op", "qelt_calculate_bcc"}, {"init", 8}, {"len", 3}, {"result", 15}}},
      {[&] { qelt_aes128_cbc_encrypt_buffer(out, out, 48, out, out); },
       {{"op", "qelt_aes128_cbc_encrypt_buffer"}, {"len", 48}, {"result", 0}}},
  };
  std::size_t n = 0;
  for (const Case &c : cases) {
    c.call();
    std::vector<json> lines = trace_lines();
    // The count rises by one per case, so an operation that writes no line or two stops the test
    // here, and lines.back() is the line of the current call.
    ASSERT_EQ(lines.size(), ++n) << c.want;
    EXPECT_TRUE(has_fields(lines.back(), c.want));
    EXPECT_EQ(lines.back()["pid"], ::getpid());
    std::string text = host_test::read_text(trace_);
    // Skips the final newline to find the one before the last line. For "{a}\n{b}\n", 8
    // characters, the search starts at 6 and finds 3, so the last line starts at 4. With a single
    // line nothing is found and it starts at 0.
    std::size_t last = text.rfind('\n', text.size() - 2);
    // Uses the raw text because a parsed json object sorts its keys and loses their order.
    EXPECT_EQ(text.compare(last == std::string::npos ? 0 : last + 1, 6, "{\"op\":"), 0)
        << "the name comes first";
  }
}

TEST_F(TraceTest, SaysWhereEachAnswerCameFrom) {
  use_trace();
  // The scenario gives no total memory, so that answer must come from the host. The command entry
  // has no result of its own, and the test expects 0 without a run.
  use_scenario(R"({"uptime": 3, "commands": [{"command": "v"}], "fail": ["qelt_md5_hash"]})");
  unsigned char out[16];
  qelt_sysinfo_get_uptime();
  qelt_sysinfo_get_totalmem();
  qelt_system("v");
  qelt_md5_hash(out, 1, out);
  qelt_async_reboot(9);
  std::vector<json> lines = trace_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(has_fields(lines[0], {{"result", 3}, {"from", "scenario"}}));
  EXPECT_TRUE(has_fields(lines[1], {{"from", "host"}}));
  EXPECT_TRUE(has_fields(lines[2], {{"ran", false}, {"result", 0}, {"from", "scenario"}}));
  EXPECT_TRUE(has_fields(lines[3], {{"result", -1}, {"from", "fail"}}));
  EXPECT_TRUE(has_fields(lines[4], {{"op", "qelt_async_reboot"}, {"seconds", 9}, {"result", 0}}));
}

// A command that no entry matches and otherCommands refuses is a failure
// result, whichever runner is asked.
TEST_F(TraceTest, ARefusedCommandIsTracedAsAFailure) {
  use_trace();
  use_scenario(R"({"otherCommands": "fail"})");
  char buf[8];
  const std::pair<const char *, std::function<int32_t()>> runners[] = {
      {"qelt_system", [] { return qelt_system("echo hi"); }},
      {"qelt_system_brief", [] { return qelt_system_brief("echo hi"); }},
      {"qelt_system_blocked", [] { return qelt_system_blocked("echo hi"); }},
      {"qelt_system_with_res", [&] { return qelt_system_with_res("echo hi", buf, sizeof buf); }},
  };
  for (const auto &[op, run] : runners) {
    EXPECT_EQ(run(), -1) << op;
    EXPECT_TRUE(has_fields(last_trace_line(),
                           {{"op", op}, {"ran", false}, {"result", -1}, {"from", "fail"}}));
  }
}

// Paths and commands are written as given, except that a byte that is not
// part of a UTF-8 character becomes U+FFFD: the line is never dropped.
TEST_F(TraceTest, TextThatIsNotUtf8KeepsItsLine) {
  use_trace();
  const std::string bad_path = dir_.path() + "/\xff\xfe-x";
  unsigned char out[16] = {0};
  EXPECT_EQ(qelt_md5_hash_file(bad_path.c_str(), out), -1);
  EXPECT_EQ(qelt_system_blocked("exit 3 # \xc3 caf\xc3\xa9"), 3);
  std::vector<json> lines = trace_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].value("path", ""), dir_.path() + "/\uFFFD\uFFFD-x");
  EXPECT_EQ(lines[1].value("command", ""), "exit 3 # \uFFFD caf\u00e9");
}

TEST_F(TraceTest, ANewTraceIsForItsOwnerOnly) {
  trace_ = dir_.path() + "/new.jsonl";
  ::setenv("QELT_HOST_TRACE", trace_.c_str(), 1);
  const mode_t saved = ::umask(0);
  qelt_sysinfo_get_uptime();
  ::umask(saved);
  struct stat st;
  ASSERT_EQ(::stat(trace_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(trace_lines().size(), 1u);
}

// Runs body in a child process, which SIGALRM ends should a call block;
// the child's wait status. The child's exit code is body's result.
int in_child(const std::function<int()> &body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(20);
    ::_exit(body());
  }
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r == pid ? status : -1;
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// A FIFO nobody reads is not waited for: the operation answers at once and
// the trace is reported as not writable.
TEST_F(TraceTest, AFifoWithoutReaderDoesNotBlock) {
  // Its child process hangs under qemu-user (aarch64), as the next test's do.
  if (std::getenv("COMMONCLASS_EMULATED")) GTEST_SKIP() << "not under user-mode emulation";
  const std::string fifo = dir_.path() + "/trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("QELT_HOST_TRACE", fifo.c_str(), 1);
  CapturedFd err(STDERR_FILENO);
  int status = in_child([] {
    unsigned char out[16] = {0};
    return qelt_md5_hash(out, 1, out) == 16 ? 0 : 1;
  });
  std::string text = err.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
  EXPECT_NE(text.find("cannot write trace " + fifo + ": No such device or address"),
            std::string::npos)
      << text;
}

// The file size limit of the tests that reach it.
constexpr rlim_t kLimit = 4096;

// A line of the form the trace has, `size` bytes with its newline.
std::string pad_line(std::size_t size) {
  return "{\"pad\":\"" + std::string(size - 11, 'x') + "\"}\n";
}

// A line that fits only in part (the disk or the file size limit is
// reached within it) is taken back out: the trace keeps only whole lines,
// the failure is reported, and once there is room the next line starts on
// a line of its own.
TEST_F(TraceTest, ALineThatDoesNotFitIsTakenBackOut) {
  const std::string before = pad_line(kLimit - 10);
  trace_ = dir_.file("trace.jsonl", host_test::bytes_of(before));
  ::setenv("QELT_HOST_TRACE", trace_.c_str(), 1);
  CapturedFd err(STDERR_FILENO);
  unsigned char out[16] = {0};
  {
    FileSizeLimit limit(kLimit);
    ASSERT_TRUE(limit.ok());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(qelt_md5_hash(out, 1, out), 16);
  }
  EXPECT_EQ(host_test::read_text(trace_).substr(before.size()), "") << "a partial line";
  EXPECT_EQ(err.finish(), "qelt host stand-in (libqelt-m-common.so): cannot write trace " + trace_ +
                              ": No space left on device; operations go on without it\n");
  qelt_md5_hash(out, 1, out);
  std::vector<json> lines = trace_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(has_fields(lines[1], {{"op", "qelt_md5_hash"}, {"result", 16}}));
}

// SIGXFSZ and SIGPIPE are held off while a line is written: a process that
// leaves them at their default (ending it) lives on.
TEST_F(TraceTest, WritingATraceRaisesNoSignal) {
  if (std::getenv("COMMONCLASS_EMULATED")) GTEST_SKIP() << "not under user-mode emulation";
  // The file size limit reached before the line, and within it.
  for (rlim_t room : {rlim_t{0}, rlim_t{10}}) {
    SCOPED_TRACE(room);
    trace_ = dir_.file("full.jsonl", host_test::bytes_of(pad_line(kLimit - room)));
    ::setenv("QELT_HOST_TRACE", trace_.c_str(), 1);
    CapturedFd err(STDERR_FILENO);
    int status = in_child([] {
      ::signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit = {kLimit, kLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      unsigned char out[16] = {0};
      return qelt_md5_hash(out, 1, out) == 16 ? 0 : 1;
    });
    err.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
  }

  // A reader of a FIFO that comes and goes: now and then it is gone between
  // the trace's open and its write, which fails with EPIPE.
  const std::string fifo = dir_.path() + "/trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("QELT_HOST_TRACE", fifo.c_str(), 1);
  CapturedFd err(STDERR_FILENO);
  int status = in_child([&fifo] {
    ::signal(SIGPIPE, SIG_DFL);
    std::atomic<bool> done{false};
    std::thread reader([&] {
      char buf[4096];
      while (!done) {
        int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) continue;
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        ::close(fd);
      }
    });
    const unsigned char data[] = {1};
    int bad = 0;
    for (int i = 0; i < 20000; ++i) bad += qelt_calculate_bcc(0, data, 1) != 1;
    done = true;
    reader.join();
    return bad == 0 ? 0 : 1;
  });
  err.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
}

std::string hex(const Bytes &b, bool upper) {
  std::string s = host_test::to_hex(b);
  if (upper)
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string base64(const Bytes &b) {
  // Four characters for each started group of three bytes, plus the terminator that
  // EVP_EncodeBlock writes: 16 bytes need 4 * 6 + 1 = 25. The returned length, 24, leaves the
  // terminator out.
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), b.data(),
                          static_cast<int>(b.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Keys, IVs, plaintexts and HMAC keys appear in no form, only their lengths.
TEST_F(TraceTest, SecretsAppearOnlyAsLengths) {
  use_trace();
  const std::string hmac_key = "hmac-key-Q7xv9";
  const Bytes aes_key = host_test::bytes_of("aes-key-Zr4p!w8k");
  const Bytes iv = host_test::bytes_of("iv-bytes-M2c5@qj");
  const std::string plain = "plaintext-Lk3s9d";
  const Bytes rsa_key = host_test::rsa_key();
  const Bytes rsa_plain = host_test::read_file(host_test::data_path("rsa/msg.txt"));
  const Bytes ct = host_test::read_file(host_test::data_path("rsa/ct_v15.bin"));

  unsigned char out[1024];
  qelt_hmac_md5_hash(plain.data(), static_cast<int32_t>(plain.size()), hmac_key.data(),
                     static_cast<int32_t>(hmac_key.size()), out);
  qelt_hmac_md5_hash_file(host_test::readable_file().c_str(),
                          reinterpret_cast<const unsigned char *>(hmac_key.data()),
                          static_cast<int32_t>(hmac_key.size()), out);
  qelt_aes128_ecb_encrypt(reinterpret_cast<const unsigned char *>(plain.data()), aes_key.data(),
                          out);
  qelt_aes128_cbc_decrypt_buffer(out, reinterpret_cast<const unsigned char *>(plain.data()), 16,
                                 aes_key.data(), iv.data());
  char *text = qelt_base64_encode(plain.data(), static_cast<int32_t>(plain.size()));
  ASSERT_NE(text, nullptr);
  std::free(qelt_base64_decode(text, static_cast<int32_t>(std::strlen(text)), nullptr));
  std::free(text);
  qelt_md5_hash(reinterpret_cast<const unsigned char *>(plain.data()),
                static_cast<int32_t>(plain.size()), out);
  unsigned char *decrypted = nullptr;
  ASSERT_EQ(qelt_rsa_decrypt(ct.data(), static_cast<int32_t>(ct.size()), rsa_key.data(),
                             static_cast<int32_t>(rsa_key.size()), &decrypted),
            static_cast<int32_t>(rsa_plain.size()));
  std::free(decrypted);
  char hexout[64];
  qelt_strops_char2hexchar(aes_key.data(), 16, hexout, sizeof hexout);

  const std::string trace = host_test::read_text(trace_);
  std::vector<std::string> secrets;
  for (const Bytes &s :
       {host_test::bytes_of(hmac_key), aes_key, iv, host_test::bytes_of(plain), rsa_plain}) {
    secrets.emplace_back(s.begin(), s.end());
    secrets.push_back(hex(s, false));
    secrets.push_back(hex(s, true));
    secrets.push_back(base64(s));
  }
  // Any line of the key's PEM body, and its header.
  std::istringstream pem(std::string(rsa_key.begin(), rsa_key.end()));
  for (std::string line; std::getline(pem, line);)
    if (line.size() > 8) secrets.push_back(line);
  secrets.push_back(hex(ct, false));
  for (const std::string &s : secrets)
    EXPECT_EQ(trace.find(s), std::string::npos) << "found \"" << s << "\" in\n" << trace;
  std::vector<json> lines = trace_lines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_TRUE(has_fields(lines[0], {{"msg_len", plain.size()}, {"key_len", hmac_key.size()}}));
  EXPECT_TRUE(has_fields(lines[7], {{"op", "qelt_rsa_decrypt"},
                                    {"len", ct.size()},
                                    {"key_len", rsa_key.size()},
                                    {"result", rsa_plain.size()}}));
}

// Long lines (a long command) written at once from several threads and
// from several processes: every line whole, none lost.
constexpr int kCallsEach = 200;

// For a one-digit `who` the length is 4 + 1 + 6000 = 6005. expect_whole_lines compares with the
// length for 0, so writer numbers must stay below 10.
std::string long_command(int who) { return "cmd-" + std::to_string(who) + std::string(6000, 'x'); }

void call_many(int who) {
  const std::string cmd = long_command(who);
  for (int i = 0; i < kCallsEach; ++i) qelt_system(cmd.c_str());
}

// `by` names the field that tells writers apart: threads share a pid and differ by command, while
// processes differ by pid.
void expect_whole_lines(const std::vector<json> &lines, const std::string &by, int writers) {
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(writers * kCallsEach));
  std::map<std::string, int> per_writer;
  for (const json &line : lines) {
    ASSERT_TRUE(line.is_object());
    std::string cmd = line.value("command", "");
    ASSERT_EQ(cmd.size(), long_command(0).size());
    // dump() turns a string or a number into text, so one map serves both kinds of field.
    per_writer[line[by].dump()]++;
  }
  EXPECT_EQ(per_writer.size(), static_cast<std::size_t>(writers));
  // The total alone would miss a lost line of one writer made up for by an extra line of another.
  for (const auto &[who, n] : per_writer) EXPECT_EQ(n, kCallsEach) << who;
}

TEST_F(TraceTest, LinesFromThreadsNeverInterleave) {
  if (std::getenv("COMMONCLASS_EMULATED")) GTEST_SKIP() << "not under user-mode emulation";
  use_trace();
  // All texts of long_command begin with this prefix, so one rule covers every writer.
  use_scenario(R"({"commands": [{"prefix": "cmd-"}]})");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back(call_many, t);
  // All threads must end before the trace is read and before TearDown changes the environment they
  // use.
  for (std::thread &t : threads) t.join();
  expect_whole_lines(trace_lines(), "command", 8);
}

TEST_F(TraceTest, LinesFromProcessesNeverInterleave) {
  if (std::getenv("COMMONCLASS_EMULATED")) GTEST_SKIP() << "not under user-mode emulation";
  use_trace();
  use_scenario(R"({"commands": [{"prefix": "cmd-"}]})");
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    // The children inherit the environment, so they write to the same trace under the same
    // scenario.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child then leaves through _exit: it must not go on with the test or destroy the
      // fixture, which would delete the folder the parent still uses.
      call_many(p);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that crashed or was killed by a signal fails here, apart from any lines missing
    // below.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  expect_whole_lines(trace_lines(), "pid", 4);
}

// A trace that cannot be opened or written is reported once, with the
// cause, and fails nothing.
TEST_F(TraceTest, ATraceThatCannotBeWrittenFailsNoOperation) {
  struct Case {
    std::string path;
    const char *says;
    rlim_t size_limit;  // 0: none
  };
  const Case cases[] = {
      {dir_.path() + "/no-such-folder/trace.jsonl", "No such file or directory", 0},
      {dir_.path(), "Is a directory", 0},
      // Opened, but already as large as the file size limit lets it be.
      {dir_.file("full.jsonl", Bytes(4096, '\n')), "File too large", 4096},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    ::setenv("QELT_HOST_TRACE", c.path.c_str(), 1);
    CapturedFd err(STDERR_FILENO);
    unsigned char out[16];
    {
      std::optional<FileSizeLimit> limit;
      if (c.size_limit != 0) {
        limit.emplace(c.size_limit);
        ASSERT_TRUE(limit->ok());
      }
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(qelt_md5_hash(out, 1, out), 16);
        EXPECT_EQ(qelt_system("exit 2"), 2);
      }
    }
    std::string text = err.finish();
    EXPECT_EQ(text, "qelt host stand-in (libqelt-m-common.so): cannot write trace " + c.path +
                        ": " + c.says + "; operations go on without it\n");
  }
}

}  // namespace
