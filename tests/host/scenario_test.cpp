// Device scenarios of the host stand-in ($QELT_HOST_SCENARIO): the answers
// they set, sequences, failure injection, reloading, and files that cannot
// be used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commonclass/qelt_device.h"
#include "scenario_util.hpp"
#include "test_util.hpp"

namespace {

using host_test::CapturedFd;
using host_test::ScenarioFixture;
using nlohmann::json;

// A scenario under which every operation succeeds without the machine's
// help: the probes then tell failure from success.
json answering_scenario() {
  return json::parse(R"({
    "uptime": 7, "totalmem": 8, "freemem": 9, "freecpu": 10,
    "disks": {"/d": {"total": 11, "free": 12}},
    "chipId": "c0ffee", "uuid": "u-1", "mac": "02:00:00:00:00:01",
    "commands": [{"prefix": "", "status": 0}]
  })");
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ScenarioTest : public ScenarioFixture {};

// Sets the file's modification time ten seconds back: a file left alone.
void age(const std::string &path) {
  struct timespec times[2];
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
  times[0].tv_sec -= 10;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(ScenarioTest, NumbersAndDisksAreAnsweredInOrderTheLastRepeating) {
  use_scenario(R"({
    "uptime": [100, 200, 300], "totalmem": 2048, "freemem": [-1, 5], "freecpu": 42,
    "disks": {"/data": {"total": 1000, "free": [900, 10, 0]}, "/half": {"free": 3}}
  })");
  struct Case {
    const char *what;
    int32_t (*call)();
    std::vector<int32_t> answers;
  };
  const Case cases[] = {
      {"uptime", qelt_sysinfo_get_uptime, {100, 200, 300, 300}},
      {"totalmem", qelt_sysinfo_get_totalmem, {2048, 2048}},
      {"freemem", qelt_sysinfo_get_freemem, {-1, 5, 5}},
      {"freecpu", qelt_sysinfo_get_freecpu, {42, 42}},
      {"free /data", [] { return qelt_sysinfo_get_freedisk("/data"); }, {900, 10, 0, 0}},
      {"total /data", [] { return qelt_sysinfo_get_totaldisk("/data"); }, {1000, 1000}},
      // Not set for a listed path, and a path not listed: as for a path
      // the device cannot examine.
      {"total /half", [] { return qelt_sysinfo_get_totaldisk("/half"); }, {-1}},
      {"free /half", [] { return qelt_sysinfo_get_freedisk("/half"); }, {3}},
      {"free /", [] { return qelt_sysinfo_get_freedisk("/"); }, {-1}},
      {"free NULL", [] { return qelt_sysinfo_get_freedisk(nullptr); }, {-1}},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> got;
    for (std::size_t i = 0; i < c.answers.size(); ++i) got.push_back(c.call());
    EXPECT_EQ(got, c.answers) << c.what;
  }
}

// What the scenario leaves out, the machine answers.
TEST_F(ScenarioTest, KeysLeftOutAreAnsweredByTheMachine) {
  use_scenario(R"({"uptime": 5})");
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 5);
  EXPECT_GT(qelt_sysinfo_get_totalmem(), 0);
  EXPECT_GT(qelt_sysinfo_get_totaldisk("/"), 0) << "no \"disks\": statvfs as without a scenario";
  EXPECT_EQ(qelt_system("exit 3"), 3) << "otherCommands defaults to run";
}

TEST_F(ScenarioTest, IdentifiersWinOverTheEnvironment) {
  ::setenv("QELT_CHIP_ID", "from-env", 1);
  ::setenv("QELT_MAC", "env-mac", 1);
  use_scenario(R"({"chipId": "from-scenario", "uuid": "scenario-uuid", "mac": ""})");
  char buf[64];
  EXPECT_EQ(qelt_sysinfo_get_chip_id(buf, sizeof buf), 13);
  EXPECT_STREQ(buf, "from-scenario");
  EXPECT_EQ(qelt_sysinfo_get_uuid(buf, sizeof buf), 13);
  EXPECT_STREQ(buf, "scenario-uuid");
  // An empty text is a device that gives none.
  EXPECT_EQ(qelt_sysinfo_get_uuid2mac(buf, sizeof buf), -1);
  // The text and its NUL must fit, as always.
  EXPECT_EQ(qelt_sysinfo_get_chip_id(buf, 13), -1);

  use_scenario(R"({"uptime": 1})");
  EXPECT_EQ(qelt_sysinfo_get_chip_id(buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "from-env");
  EXPECT_EQ(qelt_sysinfo_get_uuid2mac(buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "env-mac");
  ::unsetenv("QELT_CHIP_ID");
  ::unsetenv("QELT_MAC");
}

struct Runner {
  const char *name;
  int32_t (*run)(const char *);
};

int32_t with_res_discard(const char *cmd) {
  char buf[64];
  return qelt_system_with_res(cmd, buf, sizeof buf);
}

const Runner kRunners[] = {
    {"system", qelt_system},
    {"system_brief", qelt_system_brief},
    {"system_blocked", qelt_system_blocked},
    {"system_with_res", with_res_discard},
};

// Answered commands never run: each would create a file if it did.
TEST_F(ScenarioTest, CommandsAreAnsweredWithoutRunning) {
  const std::string ran = dir_.path() + "/ran";
  const std::string touch = "touch " + ran;
  json s;
  s["commands"] = json::array({
      {{"command", touch}, {"status", 7}},
      {{"prefix", "fw "}, {"status", 5}},
      {{"command", "fw version"}, {"status", 6}},  // the prefix comes first
  });
  use_scenario(s.dump());
  for (const Runner &r : kRunners) {
    EXPECT_EQ(r.run(touch.c_str()), 7) << r.name;
    EXPECT_EQ(r.run("fw version"), 5) << r.name << ": the first matching entry answers";
    EXPECT_EQ(r.run("exit 2"), 2) << r.name << ": no entry matches: run";
    EXPECT_EQ(r.run("exit 2 # fw "), 2) << r.name << ": a prefix matches at the start only";
  }
  EXPECT_NE(::access(ran.c_str(), F_OK), 0) << "an answered command ran";

  // Not matched, with otherCommands "fail": -1 and nothing runs.
  s["otherCommands"] = "fail";
  s["commands"] = json::array();
  use_scenario(s.dump());
  for (const Runner &r : kRunners) EXPECT_EQ(r.run(touch.c_str()), -1) << r.name;
  EXPECT_NE(::access(ran.c_str(), F_OK), 0) << "a failed command ran";

  // With "run" the command runs as without a scenario.
  s["otherCommands"] = "run";
  use_scenario(s.dump());
  EXPECT_EQ(qelt_system_blocked(touch.c_str()), 0);
  EXPECT_EQ(::access(ran.c_str(), F_OK), 0);
  ::unlink(ran.c_str());
}

TEST_F(ScenarioTest, AnswersGoWhereTheCommandsOutputWould) {
  use_scenario(R"({"commands": [{"command": "v", "status": 3, "output": "abc\u0000def"}]})");
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qelt_system_with_res("v", buf, 5), 3);
  EXPECT_EQ(std::string(buf, 6), std::string("abc\0dx", 6)) << "the first size bytes, no NUL added";
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qelt_system_with_res("v", buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 8), std::string("abc\0defx", 8));
  EXPECT_EQ(qelt_system_with_res("v", nullptr, 0), 3);

  // qelt_system shows it on stdout; the brief and blocked runners do not.
  CapturedFd out(STDOUT_FILENO);
  EXPECT_EQ(qelt_system("v"), 3);
  EXPECT_EQ(qelt_system_brief("v"), 3);
  EXPECT_EQ(qelt_system_blocked("v"), 3);
  EXPECT_EQ(out.finish(), std::string("abc\0def", 7));
}

TEST_F(ScenarioTest, CommandAnswersInOrderTheLastRepeating) {
  use_scenario(R"({"commands": [
    {"command": "fetch", "answers": [{"status": 1}, {"status": 1}, {"output": "ok"}]}]})");
  std::vector<int32_t> got;
  std::vector<std::string> outputs;
  for (int i = 0; i < 4; ++i) {
    char buf[8] = {0};
    got.push_back(qelt_system_with_res("fetch", buf, sizeof buf - 1));
    outputs.emplace_back(buf);
  }
  EXPECT_EQ(got, (std::vector<int32_t>{1, 1, 0, 0}));
  EXPECT_EQ(outputs, (std::vector<std::string>{"", "", "ok", "ok"}));
  // The runners share the entry's place in its answers.
  use_scenario(R"({"commands": [{"command": "f", "answers": [{"status": 1}, {"status": 2}]}]})",
               "other.json");
  EXPECT_EQ(qelt_system("f"), 1);
  EXPECT_EQ(qelt_system_blocked("f"), 2);
}

// Each operation listed in "fail" gives its failure result and writes
// nothing; every other operation still answers.
TEST_F(ScenarioTest, EachListedOperationGivesItsFailureResult) {
  const std::vector<host_test::Probe> probes = host_test::all_probes("/d");
  for (const host_test::Probe &listed : probes) {
    json s = answering_scenario();
    s["fail"] = {listed.op};
    use_scenario(s.dump());
    for (const host_test::Probe &p : probes)
      EXPECT_EQ(p.failed(), p.op == listed.op) << p.op << " with fail: [" << listed.op << "]";
  }
}

TEST_F(ScenarioTest, RebootUnderAScenarioIsQuiet) {
  use_scenario("{}");
  CapturedFd err(STDERR_FILENO);
  EXPECT_EQ(qelt_async_reboot(5), 0);
  EXPECT_EQ(qelt_async_reboot(-1), -1);
  use_scenario(R"({"fail": ["qelt_async_reboot"]})");
  EXPECT_EQ(qelt_async_reboot(5), -1);
  EXPECT_EQ(err.finish(), "");
}

// The file is read at every operation: a changed file is the new device,
// its sequences from the start; an unchanged one keeps its place.
TEST_F(ScenarioTest, AChangedFileTakesEffectAtTheNextOperation) {
  use_scenario(R"({"uptime": [1, 2, 3]})");
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 1);
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 2);
  use_scenario(R"({"uptime": [1, 2, 3]})");  // rewritten, same content
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 3);
  use_scenario(R"({"uptime": [4, 2, 3]})");  // same size, same second
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 4);
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 2);

  // A file just written that cannot be used may be half written: the
  // scenario it replaces still answers until the file has been left alone
  // for a second.
  CapturedFd err(STDERR_FILENO);
  std::string path = use_scenario(R"({"uptime": [4, 2, 3],})");
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 3);
  age(path);
  EXPECT_EQ(qelt_sysinfo_get_uptime(), -1);
  EXPECT_EQ(qelt_sysinfo_get_uptime(), -1);
  use_scenario(R"({"uptime": 9})");
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 9);
  EXPECT_EQ(count_of(err.finish(), "cannot use scenario"), 1);

  // Without the variable the machine answers again.
  ::unsetenv("QELT_HOST_SCENARIO");
  EXPECT_GT(qelt_sysinfo_get_totalmem(), 0);
}

// A file rewritten in place (as "cat > s.json" does) is never seen half
// written: every operation answers from a whole version of it.
TEST_F(ScenarioTest, AFileRewrittenInPlaceIsNeverSeenHalfWritten) {
  // A second thread of the test process can hang under qemu-user.
  if (std::getenv("COMMONCLASS_EMULATED")) GTEST_SKIP() << "not under user-mode emulation";
  // Long enough to be written in several pieces.
  const std::string pad(6000, ' ');
  const std::string versions[] = {R"({"uptime": 5, "description": ")" + pad + "\"}",
                                  R"({"uptime": 6, "description": ")" + pad + "\"}"};
  const std::string path = use_scenario(versions[0]);
  ASSERT_EQ(qelt_sysinfo_get_uptime(), 5);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; !done.load(); ++i) {
      int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return;
      const std::string &v = versions[i % 2];
      for (std::size_t at = 0; at < v.size(); at += 1000) {
        if (::write(fd, v.data() + at, std::min<std::size_t>(1000, v.size() - at)) < 0) break;
        std::this_thread::yield();
      }
      ::close(fd);
    }
  });
  CapturedFd err(STDERR_FILENO);
  std::map<int32_t, int> answers;
  for (int i = 0; i < 3000; ++i) ++answers[qelt_sysinfo_get_uptime()];
  done = true;
  writer.join();
  std::string text = err.finish();
  for (const auto &[answer, times] : answers)
    EXPECT_TRUE(answer == 5 || answer == 6) << answer << " answered " << times << " times";
  EXPECT_EQ(text, "");
}

// Once a file has been left alone, operations look only at its identity and
// times; they do not open it.
TEST_F(ScenarioTest, AnUnchangedFileIsNotReadAgain) {
  const std::string path = use_scenario(R"({"uptime": [1, 2]})");
  // A change time cannot be set back: wait until the file is a second old.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 1);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_ACCESS), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(qelt_sysinfo_get_uptime(), 2);
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the unchanged file was opened";
  ::close(watch);
  // A change is still seen at the next operation.
  use_scenario(R"({"uptime": 3})");
  EXPECT_EQ(qelt_sysinfo_get_uptime(), 3);
}

// Runs body in a child process with stderr sent to err_path; returns its
// exit status (-1 when it did not exit).
int exit_status_of(const std::function<void()> &body, const std::string &err_path) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(99);
    body();
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// With QELT_HOST_STRICT set, a scenario that cannot be used or a trace that
// cannot be written ends the process at the first operation, status 70.
TEST_F(ScenarioTest, StrictModeEndsTheProcessAtTheFirstFault) {
  // A forked child of the test process can hang under qemu-user.
  if (std::getenv("COMMONCLASS_EMULATED")) GTEST_SKIP() << "not under user-mode emulation";
  const std::string good = dir_.file("good.json", host_test::bytes_of(R"({"uptime": 5})"));
  const std::string bad = dir_.file("bad.json", host_test::bytes_of(R"({"uptme": 5})"));
  const std::string trace = dir_.path() + "/trace.jsonl";
  const std::string no_trace = dir_.path() + "/missing/trace.jsonl";
  struct Case {
    const char *strict;
    std::string scenario;
    std::string trace;
    int status;          // 3: the operation returned
    std::string stderr;  // what stderr must hold ("" for nothing)
  };
  const Case cases[] = {
      {"1", bad, trace, 70,
       "cannot use scenario " + bad + ": /uptme: unknown key; QELT_HOST_STRICT is set"},
      {"1", good, no_trace, 70, "cannot write trace " + no_trace + ": No such file or directory"},
      {"yes", bad, trace, 70, "cannot use scenario " + bad},
      {"1", good, trace, 3, ""},
      {"0", bad, trace, 3, "every device operation fails until the file is fixed"},
      {"", good, no_trace, 3, "operations go on without it"},
  };
  int n = 0;
  for (const Case &c : cases) {
    const std::string err = dir_.path() + "/err" + std::to_string(n++);
    int status = exit_status_of(
        [&c] {
          ::setenv("QELT_HOST_STRICT", c.strict, 1);
          ::setenv("QELT_HOST_SCENARIO", c.scenario.c_str(), 1);
          ::setenv("QELT_HOST_TRACE", c.trace.c_str(), 1);
          (void)qelt_sysinfo_get_uptime();
          ::_exit(3);
        },
        err);
    const std::string text = host_test::read_text(err);
    const std::string what = std::string("QELT_HOST_STRICT=") + c.strict + " " + c.scenario + " " +
                             c.trace + ":\n" + text;
    EXPECT_EQ(status, c.status) << what;
    if (c.stderr.empty())
      EXPECT_EQ(text, "") << what;
    else
      EXPECT_NE(text.find(c.stderr), std::string::npos) << what;
  }
}

// The cases the JSON Schema is checked against too (check_scenario_schema.py).
json scenario_cases() { return json::parse(host_test::read_text(QELT_SCENARIO_CASES)); }

TEST_F(ScenarioTest, ValidFilesAreUsedQuietly) {
  const json cases = scenario_cases();
  for (const json &c : cases["valid"]) {
    CapturedFd err(STDERR_FILENO);
    use_scenario(c["scenario"].dump());
    EXPECT_NE(qelt_md5_hash(nullptr, 0, std::vector<unsigned char>(16).data()), -1) << c["name"];
    char buf[64];
    qelt_sysinfo_get_chip_id(buf, sizeof buf);
    EXPECT_EQ(err.finish(), "") << c["name"];
  }
}

// A file that cannot be used is named once per library with the place of
// the fault, and from then on no operation answers as a device would.
TEST_F(ScenarioTest, AFileThatCannotBeUsedFailsEveryOperation) {
  struct Bad {
    std::string name;
    std::string text;
    std::string place;
  };
  std::vector<Bad> bad;
  const json cases = scenario_cases();
  for (const json &c : cases["invalid"]) {
    std::string text;
    if (c.contains("text")) {
      text = c["text"].get<std::string>();
      if (c.value("latin1", false)) {
        // U+0000..U+00FF written as single bytes: not UTF-8.
        std::string latin1;
        for (std::size_t i = 0; i < text.size(); ++i) {
          unsigned char b = static_cast<unsigned char>(text[i]);
          if (b >= 0xc0 && i + 1 < text.size())
            latin1 += static_cast<char>(((b & 0x1f) << 6) | (text[++i] & 0x3f));
          else
            latin1 += static_cast<char>(b);
        }
        text = latin1;
      }
    } else {
      text = c["scenario"].dump(2);
    }
    bad.push_back({c["name"], text, c["place"]});
  }
  const std::vector<host_test::Probe> probes = host_test::all_probes("/d");
  int n = 0;
  for (const Bad &b : bad) {
    // A new file name each time: the message must name this one.
    std::string path = use_scenario(b.text, "bad-" + std::to_string(n++) + ".json");
    CapturedFd err(STDERR_FILENO);
    for (int round = 0; round < 2; ++round)
      for (const host_test::Probe &p : probes) EXPECT_TRUE(p.failed()) << b.name << ": " << p.op;
    std::string text = err.finish();
    for (const char *lib : {"(libqelt-m-common.so)", "(libqelt-drv-soc.so)"})
      EXPECT_EQ(count_of(text, lib), 1) << b.name << ":\n" << text;
    EXPECT_EQ(count_of(text, "cannot use scenario " + path + ": "), 2) << b.name << ":\n" << text;
    EXPECT_NE(text.find(": " + b.place), std::string::npos) << b.name << ":\n" << text;
  }
}

TEST_F(ScenarioTest, AFileThatCannotBeReadFailsEveryOperation) {
  const std::string fifo = dir_.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char *says;
  };
  const Case cases[] = {
      {dir_.path() + "/missing.json", "No such file or directory"},
      {dir_.path(), "it is a folder"},
      {fifo, "it is not a regular file"},
  };
  for (const Case &c : cases) {
    ::setenv("QELT_HOST_SCENARIO", c.path.c_str(), 1);
    CapturedFd err(STDERR_FILENO);
    EXPECT_EQ(qelt_sysinfo_get_uptime(), -1) << c.path;
    EXPECT_EQ(qelt_system("true"), -1) << c.path;
    std::string text = err.finish();
    EXPECT_EQ(count_of(text, "cannot use scenario " + c.path + ": cannot read it: " + c.says), 1)
        << text;
  }
  ::unlink(fifo.c_str());
}

// A file of exactly 16 MiB is used; one byte more is refused.
TEST_F(ScenarioTest, TheSizeBoundIsSixteenMiB) {
  const std::size_t limit = std::size_t{16} * 1024 * 1024;
  const std::string head = R"({"uptime": 5, "description": ")";
  for (std::size_t size : {limit, limit + 1}) {
    std::string text = head + std::string(size - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(text.size(), size);
    use_scenario(text, "big-" + std::to_string(size) + ".json");
    CapturedFd err(STDERR_FILENO);
    EXPECT_EQ(qelt_sysinfo_get_uptime(), size == limit ? 5 : -1) << size;
    EXPECT_EQ(count_of(err.finish(), "it is larger than 16 MiB"), size == limit ? 0 : 1) << size;
  }
}

// The probes above are written per operation: one for each operation of
// device/operations.def, none for another.
TEST(ScenarioProbes, OneForEachOperation) {
  std::vector<std::string> probed;
  for (const host_test::Probe &p : host_test::all_probes("/")) probed.push_back(p.op);
  EXPECT_EQ(host_test::differences_from_list(probed, "probe"), "");
}

// The operations the JSON Schema lets "fail" list are those the stand-in
// accepts: the operations of device/operations.def.
TEST(ScenarioSchema, FailListsEachOperation) {
  json schema = json::parse(host_test::read_text(QELT_SCENARIO_SCHEMA));
  std::vector<std::string> listed;
  for (const json &op : schema["definitions"]["operation"]["enum"]) listed.push_back(op);
  EXPECT_EQ(host_test::differences_from_list(listed, "enum value"), "");
}

}  // namespace
