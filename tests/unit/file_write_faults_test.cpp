// What base64_2binfile does at the edges of the system calls it makes:
// descriptors a child process could inherit, interrupted opens, close
// failures, signals pending before the call, refusals that allow an
// in-place write and those that must not, names at the length limit, files
// directly in the root folder, and mode bits beyond the permissions.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "file_hooks.hpp"
#include "file_write_fixture.hpp"
#include "io/file_write.hpp"

namespace {

using fake::device;

bool write_bytes(const std::string &path, const std::string &content) {
  return cc::write_whole_file(path.c_str(), reinterpret_cast<const uint8_t *>(content.data()),
                              content.size());
}

ino_t inode_of(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class FileWriteEdgeTest : public FileWriteTest {
 protected:
  // A FIFO in the test's folder with a reader that does not block.
  int fifo_with_reader(const std::string &path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
};

// ---- Descriptors ----

// Open descriptors a program started by exec would inherit.
std::set<int> inheritable_descriptors() {
  std::set<int> fds;
  std::error_code ignored;
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    const int fd = std::atoi(e.path().filename().c_str());
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fds.insert(fd);
  }
  return fds;
}

class FileWriteDescriptorsTest : public FileWriteEdgeTest {};

TEST_F(FileWriteDescriptorsTest, NoDescriptorOfTheWriterIsInheritedByAProgramStartedMeanwhile) {
  // Another thread of the host may start a program at any moment of the
  // write: before each step, every descriptor the writer holds must be
  // closed on exec.
  struct Case {
    const char *what;
    std::function<std::string()> setup;  // the path to write
  } cases[] = {
      {"a file replaced",
       [&] {
         put(dir_ + "/old.bin", "old content");
         return dir_ + "/old.bin";
       }},
      {"a new file", [&] { return dir_ + "/fresh.bin"; }},
      {"through a link",
       [&] {
         put(dir_ + "/linked.bin", "old content");
         EXPECT_EQ(symlink("linked.bin", (dir_ + "/link").c_str()), 0);
         return dir_ + "/link";
       }},
      {"behind a dangling link",
       [&] {
         EXPECT_EQ(symlink("missing.bin", (dir_ + "/dangling").c_str()), 0);
         return dir_ + "/dangling";
       }},
      {"in place, where no temporary can be made",
       [&] {
         put(dir_ + "/fixed.bin", "old content");
         file_hooks::fail("openat", EACCES, 0,
                          [](const file_hooks::Op &op) { return (op.flags & O_CREAT) != 0; });
         return dir_ + "/fixed.bin";
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.setup();
    const std::set<int> before = inheritable_descriptors();
    std::vector<std::string> leaks;
    file_hooks::before_each([&](const file_hooks::Op &op) {
      for (int fd : inheritable_descriptors())
        if (!before.count(fd))
          leaks.push_back(op.op + " " + op.name + ": fd " + std::to_string(fd));
    });
    EXPECT_EQ(write_new(path), "0");
    EXPECT_EQ(file(path), "new content");
    EXPECT_EQ(leaks, std::vector<std::string>{});
    file_hooks::reset();
  }
  // A FIFO is opened, and written, in place.
  int reader = fifo_with_reader(dir_ + "/fifo");
  ASSERT_GE(reader, 0);
  const std::set<int> before = inheritable_descriptors();
  std::vector<int> leaks;
  file_hooks::before_each([&](const file_hooks::Op &) {
    for (int fd : inheritable_descriptors())
      if (!before.count(fd)) leaks.push_back(fd);
  });
  EXPECT_EQ(write_new(dir_ + "/fifo"), "0");
  EXPECT_EQ(leaks, std::vector<int>{});
  close(reader);
}

TEST_F(FileWriteDescriptorsTest, AnOpenInterruptedByASignalIsRetried) {
  // Opening a FIFO blocks until a reader comes, so a signal handler of the
  // host can interrupt any open: the nth open of the call is interrupted.
  put(dir_ + "/out.bin", "old content");
  for (int nth = 0; nth < 4; nth++) {
    SCOPED_TRACE("open " + std::to_string(nth) + " of a replacement");
    file_hooks::fail("openat", EINTR, nth);
    EXPECT_EQ(write_new(dir_ + "/out.bin"), "0");
    EXPECT_EQ(file(dir_ + "/out.bin"), "new content");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"});
    file_hooks::reset();
    put(dir_ + "/out.bin", "old content");
  }
  int reader = fifo_with_reader(dir_ + "/fifo");
  ASSERT_GE(reader, 0);
  for (int nth = 0; nth < 2; nth++) {
    SCOPED_TRACE("open " + std::to_string(nth) + " of a FIFO");
    file_hooks::fail("openat", EINTR, nth);
    EXPECT_EQ(write_new(dir_ + "/fifo"), "0");
    char got[32] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 11);
    file_hooks::reset();
  }
  close(reader);
}

TEST_F(FileWriteDescriptorsTest, AFailedCloseFailsTheCall) {
  // A close may report a write error the writes did not (a network file
  // system, a full disk with delayed allocation): the call fails, and a
  // file being replaced keeps its old content with no temporary left.
  using Op = file_hooks::Op;
  const auto temporary = [](const Op &op) { return (op.flags & O_CREAT) != 0; };
  const auto named = [](const char *name) {
    return [name](const Op &op) { return op.name == name && !(op.flags & O_PATH); };
  };
  // The replacement of an existing file and the creation of a new one.
  put(dir_ + "/out.bin", "old content");
  file_hooks::fail("close", EIO, 0, temporary);
  EXPECT_EQ(write_new(dir_ + "/out.bin"), "-1");
  EXPECT_EQ(file(dir_ + "/out.bin"), "old content");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"});
  file_hooks::reset();
  file_hooks::fail("close", EIO, 0, temporary);
  EXPECT_EQ(write_new(dir_ + "/fresh.bin"), "-1");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"});
  file_hooks::reset();

  // In place: a FIFO, and a file in a folder that takes no temporary.
  int reader = fifo_with_reader(dir_ + "/fifo");
  ASSERT_GE(reader, 0);
  file_hooks::fail("close", EIO, 0, named("fifo"));
  EXPECT_EQ(write_new(dir_ + "/fifo"), "-1");
  close(reader);
  file_hooks::reset();
  file_hooks::fail("openat", EACCES, 0, temporary);
  file_hooks::fail("close", EIO, 0, [](const Op &op) { return (op.flags & O_TRUNC) != 0; });
  EXPECT_EQ(write_new(dir_ + "/out.bin"), "-1");
  EXPECT_EQ(entries(), (std::vector<std::string>{"fifo", "out.bin"}));
}

// ---- Signals ----

class FileWriteSignalsTest : public FileWriteEdgeTest {};

TEST_F(FileWriteSignalsTest, ASignalPendingBeforeTheCallIsLeftForTheHost) {
  // The host blocks the signal and has one pending: the writer blocks the
  // same signals for its own writes but must not take the host's.
  const std::vector<std::vector<int>> cases = {{SIGPIPE}, {SIGXFSZ}, {SIGPIPE, SIGXFSZ}};
  for (const std::vector<int> &signals : cases) {
    SCOPED_TRACE(signals.size() == 2 ? "both" : strsignal(signals[0]));
    sigset_t set, old;
    sigemptyset(&set);
    for (int sig : signals) sigaddset(&set, sig);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &set, &old), 0);
    for (int sig : signals) raise(sig);
    const bool written = write_bytes(dir_ + "/out.bin", "content");
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    std::vector<int> still;
    for (int sig : signals)
      if (sigismember(&pending, sig) == 1) still.push_back(sig);
    // Take them off before anything can fail, then put the mask back.
    const timespec zero = {0, 0};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_TRUE(written);
    EXPECT_EQ(still, signals);
  }
}

// ---- Refusals ----

class FileWriteRefusalsTest : public FileWriteEdgeTest {};

TEST_F(FileWriteRefusalsTest, OnlyAFolderOrNameThatRefusesReplacementIsWrittenInPlace) {
  // A refusal (no new entry may be made, the name is a mount point) leaves
  // writing in place; a lack of space or descriptors fails the call, so
  // that a file is never half rewritten where a replacement could not be.
  using Op = file_hooks::Op;
  struct Case {
    const char *op;
    int err;
    bool in_place;
  } cases[] = {
      {"openat", EACCES, true},   {"openat", EPERM, true},    {"openat", EROFS, true},
      {"openat", ENOENT, true},   {"openat", ENOSPC, false},  {"openat", EDQUOT, false},
      {"openat", EMFILE, false},  {"openat", EIO, false},     {"renameat", EBUSY, true},
      {"renameat", EPERM, true},  {"renameat", EACCES, true}, {"renameat", ENOSPC, false},
      {"renameat", EXDEV, false},
  };
  const std::string path = dir_ + "/out.bin";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + strerrorname_np(c.err));
    put(path, "old content", 0640);
    const ino_t inode = inode_of(path);
    // Only the temporary's creation is refused, not the in-place open.
    file_hooks::fail(c.op, c.err, 0,
                     [](const Op &op) { return op.op == "renameat" || (op.flags & O_CREAT) != 0; });
    const std::string result = write_new(path);
    if (c.in_place) {
      EXPECT_EQ(result, "0");
      EXPECT_EQ(file(path), "new content");
    } else {
      EXPECT_EQ(result, "-1");
      EXPECT_EQ(file(path), "old content");
    }
    EXPECT_EQ(inode_of(path), inode);
    EXPECT_EQ(mode_of(path) & 07777, 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"});
    file_hooks::reset();
  }
}

// Runs step in a forked child with a mount namespace of its own (and a user
// namespace when not root), so that what it mounts or where it changes its
// root is seen by no other process. Returns the child's exit status, or -1
// where no such namespace can be made.
int in_private_mounts(const std::function<int()> &step) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(200);
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    } else if (unshare(CLONE_NEWNS) != 0) {
      _exit(200);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(200);
    _exit(step());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 200 ? -1 : WEXITSTATUS(status);
}

TEST_F(FileWriteRefusalsTest, AFileMountedOnItsOwnIsWrittenInPlace) {
  if (emulated()) GTEST_SKIP() << "not under user-mode emulation";
  // A file bind-mounted over another cannot be renamed over (EBUSY): it is
  // written in place, through the mount.
  const std::string source = dir_ + "/source.bin", target = dir_ + "/mounted.bin";
  put(source, "old content");
  put(target, "underneath");
  const int status = in_private_mounts([&] {
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return 200;
    return write_bytes(target, "new content") ? 0 : 1;
  });
  if (status == -1) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(file(source), "new content");
  EXPECT_EQ(file(target), "underneath");
  EXPECT_EQ(entries(), (std::vector<std::string>{"mounted.bin", "source.bin"}));
}

TEST_F(FileWriteRefusalsTest, AFileSystemWithoutRoomForATemporaryLeavesTheFile) {
  if (emulated()) GTEST_SKIP() << "not under user-mode emulation";
  // A private tmpfs whose inodes are all taken: the temporary cannot be
  // made (ENOSPC) though the file itself could be rewritten; it is not.
  const std::string fs = dir_ + "/fs";
  ASSERT_EQ(mkdir(fs.c_str(), 0755), 0);
  const int status = in_private_mounts([&] {
    if (mount("tmpfs", fs.c_str(), "tmpfs", 0, "size=64k,nr_inodes=16") != 0) return 200;
    std::ofstream(fs + "/out.bin") << "old content";
    if (access((fs + "/out.bin").c_str(), F_OK) != 0) return 200;
    // Empty folders take the inodes that are left.
    for (int i = 0; mkdir((fs + "/" + std::to_string(i)).c_str(), 0755) == 0; i++) {
    }
    if (errno != ENOSPC) return 200;
    const bool written = write_bytes(fs + "/out.bin", "new content");
    if (written) return 1;
    std::ifstream in(fs + "/out.bin");
    std::string left(std::istreambuf_iterator<char>(in), {});
    return left == "old content" ? 0 : 2;
  });
  if (status == -1) GTEST_SKIP() << "no private tmpfs here";
  EXPECT_EQ(status, 0) << "1: written in place; 2: the old content lost";
}

// ---- Names ----

class FileWriteNamesTest : public FileWriteEdgeTest {};

TEST_F(FileWriteNamesTest, NamesUpToTheLimitAreReplacedAndCreated) {
  // The temporary's name is "." the name and a suffix: for names near the
  // limit it must still fit, and still be made beside the file.
  for (size_t len : {size_t{200}, size_t{246}, size_t{247}, size_t{248}, size_t{250}, size_t{254},
                     size_t{255}}) {
    SCOPED_TRACE(len);
    const std::string name(len, 'n');
    put(dir_ + "/" + name, "old content", 0640);
    EXPECT_EQ(write_new(dir_ + "/" + name), "0");
    EXPECT_EQ(file(dir_ + "/" + name), "new content");
    EXPECT_EQ(mode_of(dir_ + "/" + name) & 07777, 0640u);
    std::remove((dir_ + "/" + name).c_str());
    EXPECT_EQ(write_new(dir_ + "/" + name), "0");
    EXPECT_EQ(file(dir_ + "/" + name), "new content");
    EXPECT_EQ(entries(), std::vector<std::string>{name});
    std::remove((dir_ + "/" + name).c_str());
  }
  // One byte more is no name at all.
  EXPECT_EQ(write_new(dir_ + "/" + std::string(256, 'n')), "-1");
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

// Whether s is whole UTF-8 sequences (their lead and continuation bytes
// only; what the code points are is not checked).
bool whole_utf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const size_t n = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST_F(FileWriteNamesTest, ALongNameIsCutBetweenCharacters) {
  // 85 three-byte characters: 255 bytes, cut for the temporary's name.
  std::string name;
  while (name.size() + 3 <= 255) name += "\xe2\x82\xac";
  put(dir_ + "/" + name, "old content");
  std::vector<std::string> created;
  file_hooks::before_create([&](int, const char *n) { created.emplace_back(n); });
  EXPECT_EQ(write_new(dir_ + "/" + name), "0");
  file_hooks::reset();
  EXPECT_EQ(file(dir_ + "/" + name), "new content");
  ASSERT_FALSE(created.empty());
  for (const std::string &temporary : created) EXPECT_TRUE(whole_utf8(temporary)) << temporary;
}

TEST_F(FileWriteNamesTest, FilesDirectlyInTheRootFolderAreWritten) {
  if (emulated()) GTEST_SKIP() << "not under user-mode emulation";
  // In a child whose root is the test's folder: "/name" has the root for
  // its folder.
  put(dir_ + "/old.bin", "old content", 0640);
  put(dir_ + "/linked.bin", "old content");
  ASSERT_EQ(symlink("/linked.bin", (dir_ + "/link").c_str()), 0);
  ASSERT_EQ(symlink("/created.bin", (dir_ + "/dangling").c_str()), 0);
  const int status = in_private_mounts([&] {
    if (chroot(dir_.c_str()) != 0 || chdir("/") != 0) return 200;
    int failed = 0;
    const char *paths[] = {"/old.bin", "/new.bin", "/link", "/dangling"};
    for (int i = 0; i < 4; i++)
      if (!write_bytes(paths[i], "new content")) failed |= 1 << i;
    return failed;
  });
  if (status == -1) GTEST_SKIP() << "cannot change the root here";
  EXPECT_EQ(status, 0) << "a bit for each path that failed";
  for (const char *name : {"old.bin", "new.bin", "linked.bin", "created.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file(dir_ + "/" + name), "new content");
  }
  EXPECT_EQ(mode_of(dir_ + "/old.bin") & 07777, 0640u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"created.bin", "dangling", "link", "linked.bin",
                                                 "new.bin", "old.bin"}));
}

// ---- Links ----

class FileWriteLinksTest : public FileWriteEdgeTest {};

TEST_F(FileWriteLinksTest, AFileCreatedBehindADanglingLinkMeanwhileIsNotOverwritten) {
  // The link's target is missing when the call opens it, then another
  // process creates it before the link is followed: that file is another
  // writer's, with its own mode, and this call does not replace it.
  put(dir_ + "/target.bin", "theirs", 0600);
  ASSERT_EQ(symlink("target.bin", (dir_ + "/link").c_str()), 0);
  file_hooks::fail("openat", ENOENT, 0, [](const file_hooks::Op &op) { return op.name == "link"; });
  EXPECT_EQ(write_new(dir_ + "/link"), "-1");
  EXPECT_EQ(file(dir_ + "/target.bin"), "theirs");
  EXPECT_EQ(mode_of(dir_ + "/target.bin") & 07777, 0600u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"link", "target.bin"}));
}

// ---- Modes ----

class FileWriteModesTest : public FileWriteEdgeTest {};

TEST_F(FileWriteModesTest, SetIdAndStickyBitsAreKept) {
  for (mode_t mode : {04755u, 02750u, 01644u, 06711u, 07777u}) {
    SCOPED_TRACE(mode);
    put(dir_ + "/tool", "old content", mode);
    ASSERT_EQ(mode_of(dir_ + "/tool") & 07777, mode);
    EXPECT_EQ(write_new(dir_ + "/tool"), "0");
    EXPECT_EQ(file(dir_ + "/tool"), "new content");
    EXPECT_EQ(mode_of(dir_ + "/tool") & 07777, mode);
  }
}

}  // namespace
