// The harness itself: a script that throws must fail the test on every
// engine, also where evaluating a module gives a promise that rejects.
#include <gtest/gtest-spi.h>

#include <string>

#include "js_harness.hpp"

namespace {

// EXPECT_NONFATAL_FAILURE runs its statement outside the fixture, so the
// fixture is reached through a static pointer and public forwarders.
class HarnessTest : public JsTest {
 public:
  static HarnessTest *self;
  void module(const std::string &s) { run(s); }
  void script(const std::string &s) { run_script(s); }

 protected:
  void SetUp() override {
    JsTest::SetUp();
    self = this;
  }
};
HarnessTest *HarnessTest::self = nullptr;

TEST_F(HarnessTest, AModuleThatThrowsFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(self->module("throw new Error('module boom');"), "module boom");
  EXPECT_NONFATAL_FAILURE(self->module("c.getUptime(); null.x;"), "TypeError");
}

TEST_F(HarnessTest, AScriptThatThrowsFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(self->script("throw new RangeError('script boom');"), "script boom");
}

TEST_F(HarnessTest, AnExpressionThatThrowsIsReportedNotFailed) {
  EXPECT_EQ(js("(() => { throw new Error('caught'); })()"), "throws: Error: caught");
  EXPECT_EQ(js("[1, 'a', null]"), "[1,\"a\",null]");
}

}  // namespace
