// How base64_2binfile replaces a file: each step of the replacement (an
// exclusive, private temporary; every byte written; attributes; sync before
// rename; the folder synced after), what it does where a step is refused,
// and what it leaves behind when a step fails.
#include "methods/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file_fixture.hpp"
#include "file_hooks.hpp"

namespace {

using fake::device;

bool emulated() { return std::getenv("COMMONCLASS_EMULATED") != nullptr; }

class FileWriteTest : public FileTest {
 protected:
  void TearDown() override {
    file_hooks::reset();
    FileTest::TearDown();
  }
  // Replaces `path` (holding "old content") with "new content".
  std::string replace(const std::string &path) {
    device().base64_decode = decodes("new content");
    return write_call(path);
  }
};

TEST_F(FileWriteTest, TheTemporaryIsExclusiveAndPrivateAndSyncedBeforeTheRename) {
  const std::string path = dir_ + "/out.bin";
  put(path, "old content", 0644);
  put(dir_ + "/victim", "victim");
  // A link planted at the temporary's name just before it is created must
  // not be followed: the creation fails and another name is tried.
  int planted = 0;
  file_hooks::before_create([&](int dir, const char *name) {
    if (planted++ == 0) {
      ASSERT_EQ(symlinkat((dir_ + "/victim").c_str(), dir, name), 0);
    }
  });
  file_hooks::record();
  EXPECT_EQ(replace(path), "0");
  EXPECT_EQ(file(path), "new content");
  EXPECT_EQ(file(dir_ + "/victim"), "victim");
  EXPECT_EQ(mode_of(path) & 07777, 0644u);

  std::vector<std::string> order;
  for (const file_hooks::Op &op : file_hooks::ops()) {
    if (op.op == "openat" && (op.flags & O_CREAT)) {
      EXPECT_TRUE(op.flags & O_EXCL) << op.name;
      EXPECT_EQ(op.mode, 0600u) << "the temporary stays private until it is complete";
      EXPECT_EQ(op.name.rfind(".out.bin.", 0), 0u) << op.name;
    }
    if (order.empty() || order.back() != op.op) order.push_back(op.op);
  }
  // Created (twice: the planted name is refused), written, given the old
  // bits, synced, renamed, and the folder synced after the rename.
  EXPECT_EQ(order, (std::vector<std::string>{"openat", "write", "fchmod", "fsync", "renameat",
                                             "openat", "fsync"}));
  std::vector<std::string> left = entries();
  EXPECT_EQ(left.size(), 3u) << "out.bin, victim and the planted link only";
}

TEST_F(FileWriteTest, AFailedStepLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char *op;
    int err;
    int nth;
  } cases[] = {
      {"write", EIO, 0}, {"write", ENOSPC, 0}, {"fchmod", EPERM, 0},
      {"fsync", EIO, 0}, {"renameat", EIO, 0},
  };
  const std::string path = dir_ + "/out.bin";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.err));
    put(path, "old content", 0640);
    file_hooks::fail(c.op, c.err, c.nth);
    EXPECT_EQ(replace(path), "-1");
    EXPECT_EQ(file(path), "old content");
    EXPECT_EQ(mode_of(path) & 07777, 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"});
    file_hooks::reset();
  }
}

TEST_F(FileWriteTest, EveryByteIsWrittenThroughShortAndInterruptedWrites) {
  const std::string payload(10000, 'p');
  device().base64_decode = decodes(payload);
  file_hooks::short_writes(7);
  const std::string path = dir_ + "/out.bin";
  put(path, "old");
  EXPECT_EQ(write_call(path), "0");
  EXPECT_EQ(file(path), payload);
  const std::string fifo = dir_ + "/fifo";  // written in place
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  device().base64_decode = decodes(std::string(3000, 'f'));
  EXPECT_EQ(write_call(fifo), "0");
  std::string got(4000, '\0');
  EXPECT_EQ(read(reader, &got[0], got.size()), 3000);
  close(reader);
}

TEST_F(FileWriteTest, ConcurrentWritersEachReplaceTheWholeFile) {
  if (emulated()) GTEST_SKIP() << "not under user-mode emulation";
  const std::string path = dir_ + "/shared.bin";
  const std::string a(5000, 'a'), b(7000, 'b');
  auto writer = [&](const std::string &content, int *failures) {
    for (int i = 0; i < 200; i++) {
      if (!cc::write_whole_file(path.c_str(), reinterpret_cast<const uint8_t *>(content.data()),
                                content.size()))
        ++*failures;
    }
  };
  int failures_a = 0, failures_b = 0;
  std::thread ta(writer, a, &failures_a), tb(writer, b, &failures_b);
  ta.join();
  tb.join();
  EXPECT_EQ(failures_a, 0);
  EXPECT_EQ(failures_b, 0);
  const std::string last = file(path);
  EXPECT_TRUE(last == a || last == b) << last.size() << " bytes";
  EXPECT_EQ(entries(), std::vector<std::string>{"shared.bin"});
}

TEST_F(FileWriteTest, TheFileSizeLimitFailsTheCallWithoutEndingTheProcess) {
  // In a child with SIGXFSZ at its default, as in most hosts: a write past
  // the limit fails, the old file stays, no temporary is left, the child
  // lives on and nothing of the signal is left pending.
  if (emulated()) GTEST_SKIP() << "not under user-mode emulation";
  for (const char *name : {"out.bin", "link"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_ + "/" + name;
    put(dir_ + "/out.bin", "old content");
    if (std::string(name) == "link") {
      ASSERT_EQ(symlink("new.bin", path.c_str()), 0);
    }
    const std::string payload(20000, 'x');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit = {10240, RLIM_INFINITY};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 10240;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      const bool ok = cc::write_whole_file(
          path.c_str(), reinterpret_cast<const uint8_t *>(payload.data()), payload.size());
      sigset_t pending;
      sigpending(&pending);
      _exit(ok ? 1 : sigismember(&pending, SIGXFSZ) ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written; 2: SIGXFSZ left pending";
    EXPECT_EQ(file(dir_ + "/out.bin"), "old content");
    // Behind a dangling link nothing is created either.
    EXPECT_EQ(entries(), (std::string(name) == "link" ? std::vector<std::string>{"link", "out.bin"}
                                                      : std::vector<std::string>{"out.bin"}));
    std::remove(path.c_str());
  }
}

TEST_F(FileWriteTest, ANewFileBehindADanglingLinkIsWrittenWholeOrNotAtAll) {
  // Through a chain of links, relative and absolute, into another folder.
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/hop", (dir_ + "/first").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/sub/created.bin").c_str(), (dir_ + "/sub/hop").c_str()), 0);
  device().base64_decode = decodes("new content");
  EXPECT_EQ(write_call(dir_ + "/first"), "0");
  EXPECT_EQ(file(dir_ + "/sub/created.bin"), "new content");
  EXPECT_EQ(entries(dir_ + "/sub"), (std::vector<std::string>{"created.bin", "hop"}));

  // Over the file size limit: -1, and no partial file where the link points.
  ASSERT_EQ(symlink("sub/big.bin", (dir_ + "/big").c_str()), 0);
  device().base64_decode = decodes(std::string(60000, 'x'));
  std::string result;
  {
    FileSizeLimit limit(45056);
    ASSERT_TRUE(limit.ok());
    result = write_call(dir_ + "/big");
  }
  EXPECT_EQ(result, "-1");
  EXPECT_EQ(entries(dir_ + "/sub"), (std::vector<std::string>{"created.bin", "hop"}));
  // A loop of links creates nothing.
  ASSERT_EQ(symlink("loop2", (dir_ + "/loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (dir_ + "/loop2").c_str()), 0);
  EXPECT_EQ(write_call(dir_ + "/loop1"), "-1");
}

TEST_F(FileWriteTest, APathNearPathMaxIsReplaced) {
  // The temporary's own name is made within the folder, so a path of 4090
  // characters (whose temporary's full name would pass PATH_MAX) works.
  std::string folder = dir_;
  const std::string part(200, 'd');
  while (folder.size() + 1 + part.size() < 4080) {
    folder += "/" + part;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
  }
  const std::string path = folder + "/" + std::string(4090 - folder.size() - 1, 'f');
  ASSERT_EQ(path.size(), 4090u);
  {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "old", 3), 3);
    close(fd);
  }
  EXPECT_EQ(replace(path), "0");
  EXPECT_EQ(file(path), "new content");
  EXPECT_EQ(entries(folder).size(), 1u);
}

TEST_F(FileWriteTest, AGroupMemberKeepsTheFilesGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the users";
  // Folder 0775 and file 0660, both of another user and the group 4242,
  // rewritten by a member of that group.
  const std::string share = dir_ + "/share", path = share + "/data.bin";
  ASSERT_EQ(mkdir(share.c_str(), 0775), 0);
  ASSERT_EQ(chmod(share.c_str(), 0775), 0);  // whatever the umask
  ASSERT_EQ(chown(share.c_str(), 4241, 4242), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  put(path, "old content", 0660);
  ASSERT_EQ(chown(path.c_str(), 4241, 4242), 0);
  std::string result;
  {
    NotTheOwner member(4243, 4242);
    ASSERT_TRUE(member.ok());
    result = replace(path);
  }
  EXPECT_EQ(result, "0");
  EXPECT_EQ(file(path), "new content");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, 4242u) << "the owner and the group keep their access";
  EXPECT_EQ(st.st_uid, 4243u) << "only a privileged writer can give the file away";
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(FileWriteTest, AnotherUsersFileInAStickyFolderIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the users";
  // The folder lets every user add entries but not replace another's file:
  // the file (mode 0666) is written in place, as its owner allows.
  ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
  const std::string path = dir_ + "/theirs.bin";
  put(path, "old content", 0666);
  ASSERT_EQ(chown(path.c_str(), 4241, 4241), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  std::string result;
  {
    NotTheOwner other(4243);
    ASSERT_TRUE(other.ok());
    result = replace(path);
  }
  EXPECT_EQ(result, "0");
  EXPECT_EQ(file(path), "new content");
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
  EXPECT_EQ(after.st_uid, 4241u);
  EXPECT_EQ(entries(), std::vector<std::string>{"theirs.bin"});
}

TEST_F(FileWriteTest, ADeviceIsWrittenInPlace) {
  // A device node of the test's own, never the machine's /dev/full: should
  // the code replace devices, only this node would be lost.
  const std::string full = dir_ + "/full";
  if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  int probe = open(full.c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "device nodes do not open on this file system";
  close(probe);
  for (size_t n : {size_t{3}, size_t{10000}}) {
    SCOPED_TRACE(n);
    device().base64_decode = decodes(std::string(n, 'x'));
    EXPECT_EQ(write_call(full), "-1") << "every failed byte counts";
    EXPECT_TRUE(S_ISCHR(mode_of(full))) << "the device node is still there";
  }
}

}  // namespace
