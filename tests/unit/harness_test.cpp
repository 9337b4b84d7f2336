// The harness itself: a script that throws must fail the test on every
// engine, also where evaluating a module gives a promise that rejects; a
// test's temporary folder goes with all it holds, and only that.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "js_harness.hpp"
#include "temp_folder.hpp"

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

// ---- Temporary folders ----

using test_support::Bytes;
using test_support::TempFolder;

mode_t mode_of(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TempFolderTest, GoesWithAllItHoldsButNothingALinkInItNames) {
  TempFolder outside("commonclass-outside");
  const std::string kept = outside.file("kept.bin", {1, 2, 3});
  ASSERT_EQ(chmod(outside.path().c_str(), 0750), 0);
  std::string gone;
  {
    TempFolder folder;
    const std::string &d = folder.path();
    gone = d;
    ASSERT_EQ(symlink(outside.path().c_str(), (d + "/to-folder").c_str()), 0);
    ASSERT_EQ(symlink(kept.c_str(), (d + "/to-file").c_str()), 0);
    // Folders a test left unsearchable or unwritable, with what they hold.
    for (const char *sub : {"/locked", "/read-only"}) {
      ASSERT_EQ(mkdir((d + sub).c_str(), 0700), 0);
      folder.file(std::string(sub + 1) + "/file", {4});
      ASSERT_EQ(mkfifo((d + sub + "/fifo").c_str(), 0600), 0);
    }
    ASSERT_EQ(chmod((d + "/locked").c_str(), 0), 0);
    ASSERT_EQ(chmod((d + "/read-only").c_str(), 0500), 0);
    // A tree deeper than PATH_MAX, made one level at a time.
    int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string part(200, 'd');
    for (size_t depth = d.size(); fd >= 0 && depth <= PATH_MAX + 200; depth += part.size() + 1) {
      const int next = mkdirat(fd, part.c_str(), 0700) == 0
                           ? openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY)
                           : -1;
      close(fd);
      fd = next;
    }
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone << " is still there";
  EXPECT_EQ(mode_of(outside.path()), 0750u);
  EXPECT_EQ(test_support::read_file(kept), (Bytes{1, 2, 3}));
}

TEST(TempFolderTest, IsAPrivateFolderInTmpdirOrElseInTmp) {
  TempFolder base("commonclass-base");
  const char *was = std::getenv("TMPDIR");
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  struct Case {
    const char *tmpdir;  // null: unset
    std::string in;
  } cases[] = {{base.path().c_str(), base.path()}, {"", "/tmp"}, {nullptr, "/tmp"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "unset");
    if (c.tmpdir)
      setenv("TMPDIR", c.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    TempFolder folder("commonclass-where");
    EXPECT_EQ(folder.path().rfind(c.in + "/commonclass-where-", 0), 0u) << folder.path();
    EXPECT_EQ(mode_of(folder.path()), 0700u);
  }
  if (saved)
    setenv("TMPDIR", saved->c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
