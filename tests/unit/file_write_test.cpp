// How base64_2binfile replaces a file: each step of the replacement (an
// exclusive, private temporary; every byte written; attributes; sync before
// rename; the folder synced after), what it does where a step is refused,
// and what it leaves behind when a step fails.
#include "io/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file_hooks.hpp"
#include "file_write_fixture.hpp"

namespace {

using fake::device;

TEST_F(FileWriteTest, TheTemporaryIsExclusiveAndPrivateAndSyncedBeforeTheRename) {
  const std::string path = dir_ + "/out.bin";
  put(path, "old content", 0644);
  put(dir_ + "/victim", "victim");
  // A link planted at the temporary's name just before it is created must
  // not be followed: the creation fails and another name is tried.
  int planted = 0;
  file_hooks::before_create([&](int dir, const char *name) {
    if (planted++ == 0) {
      // Braces kept: the assertion is an if-else statement itself.
      ASSERT_EQ(symlinkat((dir_ + "/victim").c_str(), dir, name), 0);
    }
  });
  file_hooks::record();
  EXPECT_EQ(write_new(path), "0");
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
    EXPECT_EQ(write_new(path), "-1");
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
    for (int i = 0; i < 200; i++)
      if (!cc::write_whole_file(path.c_str(), reinterpret_cast<const uint8_t *>(content.data()),
                                content.size()))
        ++*failures;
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
      // Braces kept: the assertion is an if-else statement itself.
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
  EXPECT_EQ(write_new(path), "0");
  EXPECT_EQ(file(path), "new content");
  EXPECT_EQ(entries(folder).size(), 1u);
}

TEST_F(FileWriteTest, AFileOf3GiBIsReplaced) {
  // Sparse, so it costs no space. Made with the 64-bit calls whatever this
  // build's off_t: a 32-bit build without 64-bit file offsets cannot open
  // it, answers -1 and leaves it, and must fail here rather than skip.
  const std::string path = dir_ + "/large.bin";
  const int fd = open64(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const bool sized = ftruncate64(fd, off64_t{3} << 30) == 0;
  close(fd);
  if (!sized) GTEST_SKIP() << "the file system holds no sparse 3 GiB file";
  ASSERT_EQ(write_new(path), "0");  // else the 3 GiB are still there to read
  EXPECT_EQ(file(path), "new content");
  EXPECT_EQ(entries().size(), 1u);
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
    result = write_new(path);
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

// ---- Through a symbolic link ----

using RewriteThroughALinkTest = FileWriteTest;

TEST_F(RewriteThroughALinkTest, AFolderSwappedDuringTheCallDoesNotRedirectTheWrite) {
  // a/link -> file. Once the call has opened a/ and is opening the link,
  // a/ is moved away and b/ (with a link and file of its own) takes its
  // name: the write still goes to the file the opened folder's link names,
  // and b's file keeps its content and its bits.
  for (const char *folder : {"/a", "/b"}) {
    ASSERT_EQ(mkdir((dir_ + folder).c_str(), 0755), 0);
    ASSERT_EQ(symlink("file", (dir_ + folder + "/link").c_str()), 0);
  }
  put(dir_ + "/a/file", "old content", 0640);
  put(dir_ + "/b/file", "other", 0600);
  bool swapped = false;
  file_hooks::before("openat", [&](const file_hooks::Op &op) {
    if (swapped || op.name != "link") return;
    swapped = true;
    ASSERT_EQ(rename((dir_ + "/a").c_str(), (dir_ + "/a.moved").c_str()), 0);
    ASSERT_EQ(rename((dir_ + "/b").c_str(), (dir_ + "/a").c_str()), 0);
  });
  EXPECT_EQ(write_new(dir_ + "/a/link"), "0");
  ASSERT_TRUE(swapped);
  EXPECT_EQ(file(dir_ + "/a.moved/file"), "new content");
  EXPECT_EQ(mode_of(dir_ + "/a.moved/file") & 07777, 0640u);
  EXPECT_EQ(file(dir_ + "/a/file"), "other");
  EXPECT_EQ(mode_of(dir_ + "/a/file") & 07777, 0600u);
  EXPECT_EQ(entries(dir_ + "/a.moved"), (std::vector<std::string>{"file", "link"}));
}

// Makes and enters a folder deeper than PATH_MAX below `top`; takes it
// down and goes back on destruction.
class DeepFolder {
 public:
  explicit DeepFolder(const std::string &top) : back_(open(".", O_RDONLY | O_DIRECTORY)) {
    ok_ = back_ >= 0 && chdir(top.c_str()) == 0;
    for (size_t depth = top.size(); ok_ && depth <= PATH_MAX + 200; depth += part_.size() + 1) {
      ok_ = mkdir(part_.c_str(), 0755) == 0 && chdir(part_.c_str()) == 0;
      if (ok_) levels_++;
    }
  }
  ~DeepFolder() {
    for (const char *name : {"file", "link"}) unlink(name);
    for (; levels_ > 0; levels_--)
      if (chdir("..") != 0 || rmdir(part_.c_str()) != 0) break;
    if (back_ >= 0) {
      EXPECT_EQ(fchdir(back_), 0);
      close(back_);
    }
  }
  bool ok() const { return ok_; }

 private:
  const std::string part_ = std::string(200, 'd');
  int back_;
  bool ok_ = false;
  int levels_ = 0;
};

TEST_F(RewriteThroughALinkTest, ALinkInAFolderDeeperThanPathMaxIsFollowed) {
  // The current folder's full name is longer than PATH_MAX: "file" and a
  // link to it are written alike.
  DeepFolder deep(dir_);
  ASSERT_TRUE(deep.ok());
  ASSERT_EQ(symlink("file", "link"), 0);
  for (const char *name : {"file", "link"}) {
    SCOPED_TRACE(name);
    put("file", "old content", 0640);
    EXPECT_EQ(write_new(name), "0");
    EXPECT_EQ(file("file"), "new content");
    EXPECT_EQ(mode_of("file") & 07777, 0640u);
    EXPECT_TRUE(S_ISLNK(mode_of("link")));
    EXPECT_EQ(entries("."), (std::vector<std::string>{"file", "link"}));
  }
}

// ---- Who may read and run a rewritten file ----

// A POSIX ACL as the kernel stores it in system.posix_acl_access and
// system.posix_acl_default: a version word, then (tag, permissions, id)
// entries, little-endian, sorted by tag and id.
struct AclEntry {
  uint16_t tag;  // 0x01 owner, 0x02 a user, 0x04 group, 0x08 a group, 0x10 mask, 0x20 other
  uint16_t perm;
  uint32_t id;
};
std::string acl(std::initializer_list<AclEntry> entries) {
  std::string out;
  auto put_le = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put_le(2, 4);
  for (const AclEntry &e : entries) {
    put_le(e.tag, 2);
    put_le(e.perm, 2);
    put_le(e.id, 4);
  }
  return out;
}
constexpr uint32_t kNoId = 0xffffffff;
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";

class RewriteKeepsAccessTest : public FileWriteTest {
 protected:
  void SetUp() override {
    FileWriteTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the users";
    const std::string probe = dir_ + "/probe";
    put(probe, "");
    const std::string owner_only = acl({{0x01, 6, kNoId}, {0x04, 0, kNoId}, {0x20, 0, kNoId}});
    if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0 ||
        setxattr(probe.c_str(), kAccessAcl, owner_only.data(), owner_only.size(), 0) != 0)
      GTEST_SKIP() << "no extended attributes or ACLs here: " << std::strerror(errno);
    ASSERT_EQ(unlink(probe.c_str()), 0);
    // A folder where anyone may add and replace entries: what keeps or
    // replaces the file is who writes it, never the folder.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    share_ = dir_ + "/share";
    ASSERT_EQ(mkdir(share_.c_str(), 0777), 0);
    ASSERT_EQ(chmod(share_.c_str(), 0777), 0);
  }
  // The attribute's value, or "(none)".
  static std::string xattr(const std::string &path, const char *name) {
    std::string value(4096, '\0');
    const ssize_t n = getxattr(path.c_str(), name, &value[0], value.size());
    if (n < 0) return "(none)";
    value.resize(static_cast<size_t>(n));
    return value;
  }
  std::string share_;
};

TEST_F(RewriteKeepsAccessTest, OwnerGroupAclAndAttributesStayWhoeverRewrites) {
  // data.bin of 4241:4242, 0660, where the ACL (when set) also names user
  // 4244. Root and the owner replace it with all of that carried over; a
  // group member and the user the ACL names cannot give a new file away,
  // so they write it in place rather than take it over.
  const std::string named = acl(
      {{0x01, 6, kNoId}, {0x02, 6, 4244}, {0x04, 6, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});
  struct Case {
    const char *writer;
    uid_t uid;  // 0: root itself
    gid_t group;
    bool with_acl;
    bool replaced;
  } cases[] = {
      {"root", 0, 0, true, true},
      {"the owner", 4241, 4242, true, true},
      {"a member of the group", 4243, 4242, false, false},
      {"the user the ACL names", 4244, 0, true, false},
  };
  const std::string path = share_ + "/data.bin";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.writer);
    put(path, "old content", 0660);
    ASSERT_EQ(chown(path.c_str(), 4241, 4242), 0);
    ASSERT_EQ(setxattr(path.c_str(), "user.origin", "sensor", 6, 0), 0);
    if (c.with_acl) {
      // Braces kept: the assertion is an if-else statement itself.
      ASSERT_EQ(setxattr(path.c_str(), kAccessAcl, named.data(), named.size(), 0), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::string result;
    {
      std::unique_ptr<NotTheOwner> writer;
      if (c.uid) {
        writer = std::make_unique<NotTheOwner>(c.uid, c.group);
        ASSERT_TRUE(writer->ok());
      }
      result = write_new(path);
    }
    EXPECT_EQ(result, "0");
    EXPECT_EQ(file(path), "new content");
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(after.st_uid, 4241u);
    EXPECT_EQ(after.st_gid, 4242u);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(xattr(path, kAccessAcl), c.with_acl ? named : "(none)");
    EXPECT_EQ(xattr(path, "user.origin"), "sensor");
    EXPECT_EQ(entries(share_), std::vector<std::string>{"data.bin"});
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

TEST_F(RewriteKeepsAccessTest, AFoldersDefaultAclIsNotGivenToARewrittenFile) {
  // The folder's default ACL would let user 4244 read new files. A file
  // that was there before, without an ACL, stays without one; a new file
  // gets it, as any file created there does.
  const std::string path = share_ + "/data.bin";
  put(path, "old content", 0640);
  const std::string inherited = acl(
      {{0x01, 7, kNoId}, {0x02, 7, 4244}, {0x04, 5, kNoId}, {0x10, 7, kNoId}, {0x20, 5, kNoId}});
  ASSERT_EQ(setxattr(share_.c_str(), kDefaultAcl, inherited.data(), inherited.size(), 0), 0);
  EXPECT_EQ(write_new(path), "0");
  EXPECT_EQ(file(path), "new content");
  EXPECT_EQ(mode_of(path) & 07777, 0640u);
  EXPECT_EQ(xattr(path, kAccessAcl), "(none)");
  EXPECT_EQ(write_new(share_ + "/new.bin"), "0");
  EXPECT_NE(xattr(share_ + "/new.bin", kAccessAcl), "(none)");
}

// ---- Temporaries of writers killed mid-write ----

using KilledWriterTest = FileWriteTest;

// A child process writing `payload` to path that gets `sig` (SIGKILL or
// SIGSTOP) at its first write into the temporary; returns once it is dead
// or stopped. -1 on failure.
pid_t writer_signalled_at_write(const std::string &path, int sig) {
  const std::string payload(1000, 'k');
  const pid_t child = fork();
  if (child == 0) {
    file_hooks::before("write", [sig](const file_hooks::Op &) { raise(sig); });
    cc::write_whole_file(path.c_str(), reinterpret_cast<const uint8_t *>(payload.data()),
                         payload.size());
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, WUNTRACED) != child) return -1;
  const bool got = sig == SIGSTOP ? WIFSTOPPED(status) : WIFSIGNALED(status);
  return got ? child : -1;
}

TEST_F(KilledWriterTest, TheNextWriteRemovesTheTemporariesOfDeadWritersOnly) {
  // A forked child of the test process can hang under qemu-user.
  if (emulated()) GTEST_SKIP() << "not under user-mode emulation";
  const std::string path = dir_ + "/out.bin";
  put(path, "old content");
  const pid_t dead = writer_signalled_at_write(path, SIGKILL);
  ASSERT_GT(dead, 0);
  std::vector<std::string> left = entries();
  ASSERT_EQ(left.size(), 2u) << "the killed writer's temporary is there";
  const std::string dead_temp = left[0];
  // ".out.bin.<pid>.<host>.<XXXXXX>"
  const std::string prefix = ".out.bin." + std::to_string(dead) + ".";
  ASSERT_EQ(dead_temp.rfind(prefix, 0), 0u) << dead_temp;
  ASSERT_EQ(dead_temp.size(), prefix.size() + 13) << dead_temp;
  const std::string host = dead_temp.substr(prefix.size(), 6);
  const std::string suffix = dead_temp.substr(prefix.size() + 6);  // ".XXXXXX"

  const pid_t live = writer_signalled_at_write(path, SIGSTOP);
  ASSERT_GT(live, 0);
  std::string live_temp;
  for (const std::string &name : entries())
    if (name.rfind(".out.bin." + std::to_string(live) + ".", 0) == 0) live_temp = name;
  ASSERT_FALSE(live_temp.empty());

  // Names like a dead writer's temporary that are not one of this file's.
  std::string other_host = host;
  other_host[0] = other_host[0] == 'A' ? 'B' : 'A';
  const std::vector<std::string> kept_names = {
      prefix + other_host + suffix,                                // another host's
      ".other.bin." + std::to_string(dead) + "." + host + suffix,  // another file's
      dead_temp + "x",                                             // a longer random part
      dead_temp.substr(1),                                         // no leading dot
      ".out.bin.0" + std::to_string(dead) + "." + host + suffix,   // not a pid
  };
  for (const std::string &name : kept_names) put(dir_ + "/" + name, "theirs");
  std::string folder_like = dead_temp;
  folder_like.back() = folder_like.back() == 'A' ? 'B' : 'A';
  ASSERT_EQ(mkdir((dir_ + "/" + folder_like).c_str(), 0755), 0);

  EXPECT_EQ(write_new(path), "0");
  std::vector<std::string> expected = kept_names;
  expected.insert(expected.end(), {"out.bin", live_temp, folder_like});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected) << "only the dead writer's temporary is gone";
  for (const std::string &name : kept_names) EXPECT_EQ(file(dir_ + "/" + name), "theirs");

  // Once the stopped writer is dead too, the next write removes its
  // temporary as well.
  ASSERT_EQ(kill(live, SIGKILL), 0);
  ASSERT_EQ(waitpid(live, nullptr, 0), live);
  EXPECT_EQ(write_new(path), "0");
  expected.erase(std::find(expected.begin(), expected.end(), live_temp));
  EXPECT_EQ(entries(), expected);
}

}  // namespace
