// Command and reboot methods against the fake device.
#include <cstring>
#include <string>

#include "alloc_hooks.hpp"
#include "js_harness.hpp"

namespace {

using ProcessTest = JsTest;
using fake::calls_of;
using fake::device;
using fake::Op;

// One loop covers the three runners because each row holds a pointer to the fake's handler member,
// so a row pairs a script method with the handler and the op it must reach.
TEST_F(ProcessTest, RunnersPassTheCommandUnchangedAndReturnTheAnswer) {
  struct Case {
    const char *method;
    Op op;
    std::function<int32_t(const char *)> fake::Device::*handler;
  } cases[] = {
      {"system", Op::system, &fake::Device::system},
      {"systemBrief", Op::system_brief, &fake::Device::system_brief},
      {"systemBlocked", Op::system_blocked, &fake::Device::system_blocked},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    for (int32_t answer : {0, 3, -1, 137}) {
      // Without a reset on each pass the earlier calls would stay logged and the count of one
      // below would fail from the second answer on.
      fake::reset();
      // Member access binds tighter than .*, so this assigns to the handler that c.handler selects
      // on the device.
      device().*c.handler = [answer](const char *) { return answer; };
      EXPECT_EQ(js(std::string("c.") + c.method + "('ls \"$HOME\"; echo `id` | tr a b')"),
                std::to_string(answer));
      // An ASSERT, since indexing [0] of an empty list would be undefined behaviour.
      ASSERT_EQ(calls_of(c.op).size(), 1u);
      EXPECT_EQ(calls_of(c.op)[0].texts[0], "ls \"$HOME\"; echo `id` | tr a b");
    }
  }
}

TEST_F(ProcessTest, RunnerWithACommandThatCannotConvertRunsNothing) {
  EXPECT_EQ(js("c.system({ toString() { throw new Error('no command'); } })"),
            "throws: Error: no command");
  // Here the command converts and the size does not, so both arguments must be converted before
  // anything runs. Searching with rfind from position 0 matches a prefix only.
  EXPECT_EQ(js("c.systemWithRes('echo', Symbol())").rfind("throws: TypeError", 0), 0u);
  EXPECT_TRUE(fake::ops_called().empty());
}

// A command that writes `output` (as much as fits) and no NUL.
auto prints(const std::string &output) {
  return [output](const char *, char *out, int32_t size) -> int32_t {
    // The size must not be negative: the cast would turn it into a huge count and the whole output
    // would be copied.
    std::memcpy(out, output.data(), std::min<size_t>(output.size(), static_cast<size_t>(size)));
    return 0;
  };
}

TEST_F(ProcessTest, SystemWithResReturnsAtMostSizeBytes) {
  device().system_with_res = prints("hello world");
  struct Case {
    const char *size;
    const char *text;
    int64_t passed;
  } cases[] = {
      {"2", "\"he\"", 2},
      {"11", "\"hello world\"", 11},
      {"64", "\"hello world\"", 64},
      {"0", "\"\"", 0},
      {"-5", "\"\"", 0},
      {"undefined", "\"\"", 0},
      {"2**31 - 1", "\"hello world\"", 16 * 1024 * 1024},
  };
  // The last column is the size the device gets: -5 and undefined arrive as 0, and 2**31 - 1 is
  // cut to 16777216.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    // Only the log is emptied, as the handler set before the loop serves all the cases.
    device().calls.clear();
    EXPECT_EQ(js(std::string("c.systemWithRes('cmd', ") + c.size + ")"), c.text);
    ASSERT_EQ(calls_of(Op::system_with_res).size(), 1u) << "the command always runs";
    EXPECT_EQ(calls_of(Op::system_with_res)[0].ints[0], c.passed);
  }
}

TEST_F(ProcessTest, SystemWithResHoldsOnlyBytesTheCommandWrote) {
  device().system_with_res = [](const char *, char *out, int32_t) {
    // Five bytes are written, but the result ends at the first NUL, so "cd" is dropped.
    std::memcpy(out, "ab\0cd", 5);
    return 1;  // the answer is not consulted
  };
  EXPECT_EQ(js("c.systemWithRes('x', 100)"), "\"ab\"");
  // A command that writes nothing must give an empty text, not leftover buffer contents.
  device().system_with_res = [](const char *, char *, int32_t) { return 0; };
  EXPECT_EQ(js("c.systemWithRes('x', 100)"), "\"\"");
}

TEST_F(ProcessTest, SystemWithResRunsTheCommandEvenWithoutRoomForOutput) {
  // The output buffer is size + 1 bytes; its allocation fails.
  alloc_hooks::fail_size(4097);
  // The handler writes only when it is given room, as it gets size 0 here.
  device().system_with_res = [](const char *, char *out, int32_t size) {
    if (size > 0) out[0] = 'x';
    return 0;
  };
  EXPECT_EQ(js("c.systemWithRes('make-it-so', 4096)"), "\"\"");
  auto calls = calls_of(Op::system_with_res);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].texts[0], "make-it-so");
  EXPECT_EQ(calls[0].ints[0], 0);
}

TEST_F(ProcessTest, AsyncRebootPassesTheIntegerAndTheAnswer) {
  device().async_reboot = [](int32_t s) { return s < 0 ? -1 : 0; };
  // The string '10' arrives as 10 and a missing argument as 0; only -1 makes the handler answer
  // -1, hence the third element.
  EXPECT_EQ(js("[c.asyncReboot(5), c.asyncReboot('10'), c.asyncReboot(-1), c.asyncReboot()]"),
            "[0,0,-1,0]");
  auto calls = calls_of(Op::async_reboot);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].ints[0], 5);
  EXPECT_EQ(calls[1].ints[0], 10);
  EXPECT_EQ(calls[2].ints[0], -1);
  EXPECT_EQ(calls[3].ints[0], 0);
}

}  // namespace
