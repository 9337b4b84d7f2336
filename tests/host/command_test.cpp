// Command runners and reboot request of the host stand-in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "commonclass/qelt_device.h"
#include "test_util.hpp"

namespace {

using host_test::CapturedFd;
using host_test::FedStdin;

int32_t with_res_discard(const char *cmd) {
  char buf[64];
  return qelt_system_with_res(cmd, buf, sizeof buf);
}

struct Runner {
  const char *name;
  int32_t (*run)(const char *);
};

const Runner kRunners[] = {
    {"system", qelt_system},
    {"system_brief", qelt_system_brief},
    {"system_blocked", qelt_system_blocked},
    {"system_with_res", with_res_discard},
};

// Every command must have been waited for: afterwards this process has no
// child left, neither running nor a zombie.
class CommandTest : public ::testing::Test {
 protected:
  void TearDown() override {
    int status = 0;
    errno = 0;
    pid_t r = waitpid(-1, &status, WNOHANG);
    EXPECT_EQ(r, -1) << "a child process was left behind";
    EXPECT_EQ(errno, ECHILD);
  }
};

TEST_F(CommandTest, ExitStatusOfEveryRunner) {
  struct Case {
    const char *cmd;
    int32_t status;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -9 $$", 137},
      {"kill -TERM $$", 143},
      {"/nonexistent/command 2>/dev/null", 127},
      // A text starting with '-' is the command, not shell options.
      {"-x 2>/dev/null", 127},
  };
  for (const Runner &r : kRunners) {
    for (const Case &c : cases) EXPECT_EQ(r.run(c.cmd), c.status) << r.name << ": " << c.cmd;
    EXPECT_EQ(r.run(nullptr), -1) << r.name;
  }
}

// The runners differ in where stdin, stdout and stderr of the command go.
TEST_F(CommandTest, StandardStreamsOfEachRunner) {
  const char *cmd = "echo out; echo err >&2; read x && echo \"in=$x\"";
  struct Case {
    const char *name;
    bool with_res;
    int32_t (*run)(const char *);
    const char *stdout_text;  // on this process's fd 1
    const char *stderr_text;
    int32_t status;        // 0 when the command could read our stdin
    const char *captured;  // with_res only
  };
  const Case cases[] = {
      {"system", false, qelt_system, "out\nin=data\n", "err\n", 0, nullptr},
      {"system_brief", false, qelt_system_brief, "", "", 0, nullptr},
      {"system_blocked", false, qelt_system_blocked, "", "", 1, nullptr},
      {"system_with_res", true, nullptr, "", "err\n", 1, "out\n"},
  };
  for (const Case &c : cases) {
    std::string buf(64, '\0');
    int32_t status;
    std::string out, err;
    {
      FedStdin in("data\n");
      CapturedFd cap_out(STDOUT_FILENO);
      CapturedFd cap_err(STDERR_FILENO);
      status = c.with_res ? qelt_system_with_res(cmd, &buf[0], static_cast<int32_t>(buf.size()))
                          : c.run(cmd);
      err = cap_err.finish();
      out = cap_out.finish();
    }
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(out, c.stdout_text) << c.name;
    EXPECT_EQ(err, c.stderr_text) << c.name;
    if (c.with_res) {
      // Braces kept: the assertion is an if-else statement itself.
      EXPECT_STREQ(buf.c_str(), c.captured) << c.name;
    }
  }
}

// Output goes into the first size bytes only; everything after them stays
// as it was, and output beyond size is drained so the command ends normally.
TEST_F(CommandTest, WithResWritesOnlyFirstSizeBytes) {
  struct Case {
    const char *cmd;
    int32_t size;
    std::string written;
    int32_t status;
  };
  const Case cases[] = {
      {"printf hello", 2, "he", 0},
      {"printf hello", 5, "hello", 0},
      {"printf hello", 8, "hello", 0},  // no NUL added
      {"printf hello; exit 4", 0, "", 4},
      {"printf hello", -3, "", 0},
      {"printf 'a\\000b'", 3, std::string("a\0b", 3), 0},
      // 1 MiB into a 4-byte buffer: the writer must neither block on a
      // full pipe nor be killed by SIGPIPE.
      {"head -c 1048576 /dev/zero | tr '\\000' x", 4, "xxxx", 0},
  };
  constexpr char kGuard = '#';
  for (const Case &c : cases) {
    std::string buf(static_cast<std::size_t>(c.size > 0 ? c.size : 0) + 32, kGuard);
    int32_t status = qelt_system_with_res(c.cmd, &buf[0], c.size);
    EXPECT_EQ(status, c.status) << c.cmd;
    EXPECT_EQ(buf.substr(0, c.written.size()), c.written) << c.cmd;
    EXPECT_EQ(buf.substr(c.written.size()), std::string(buf.size() - c.written.size(), kGuard))
        << c.cmd << " wrote past its output";
  }
  // No buffer at all: the command still runs and is drained.
  EXPECT_EQ(qelt_system_with_res("printf hello; exit 6", nullptr, 16), 6);
}

TEST_F(CommandTest, ConcurrentCapturesStaySeparate) {
  // qemu-user crashes on process spawns from several threads at once.
  if (std::getenv("COMMONCLASS_EMULATED")) GTEST_SKIP() << "not under user-mode emulation";
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      const std::string cmd = "printf 'thread %d' " + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        char buf[32] = {};
        int32_t status = qelt_system_with_res(cmd.c_str(), buf, sizeof buf - 1);
        if (status != 0 || buf != "thread " + std::to_string(t)) {
          seen[static_cast<std::size_t>(t)] =
              "status " + std::to_string(status) + ", output '" + buf + "'";
          return;
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(seen[static_cast<std::size_t>(t)], "") << "thread " << t << " got foreign output";
}

// The stand-in never reboots; it reports the request on stderr.
TEST(AsyncReboot, RecordsRequestWithoutRebooting) {
  struct Case {
    int32_t seconds;
    int32_t result;
    bool reported;
  };
  const Case cases[] = {{5, 0, true}, {0, 0, true}, {-1, -1, false}};
  for (const Case &c : cases) {
    CapturedFd err(STDERR_FILENO);
    int32_t r = qelt_async_reboot(c.seconds);
    std::string text = err.finish();
    EXPECT_EQ(r, c.result) << c.seconds;
    if (c.reported) {
      EXPECT_NE(text.find("reboot requested in " + std::to_string(c.seconds) + " s"),
                std::string::npos)
          << text;
      EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line expected: " << text;
    } else {
      EXPECT_EQ(text, "");
    }
  }
}

}  // namespace
