// Whole-file writes: regular files are replaced through a temporary file,
// devices and FIFOs are written in place. Everything after the first lookup
// is done relative to the target's folder, opened once.
#include "methods/file_write.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "module/convert.hpp"

namespace cc {
namespace {

// openat() retried when a signal interrupts it (opening a FIFO blocks until
// a reader comes).
int open_at(int dir, const char *name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool write_all(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Blocks SIGPIPE and SIGXFSZ on this thread for the call, so that a reader
// that goes away or the file size limit make a write fail (EPIPE, EFBIG)
// instead of ending the host. A signal that the call raised is taken off
// before the mask is restored; one that was already pending is left for the
// host.
class WriteSignalsBlocked {
 public:
  WriteSignalsBlocked() {
    sigemptyset(&raised_);
    sigaddset(&raised_, SIGPIPE);
    sigaddset(&raised_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &raised_, &old_);
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0) {
      if (sigismember(&pending, SIGPIPE) == 1) sigdelset(&raised_, SIGPIPE);
      if (sigismember(&pending, SIGXFSZ) == 1) sigdelset(&raised_, SIGXFSZ);
    }
  }
  WriteSignalsBlocked(const WriteSignalsBlocked &) = delete;
  WriteSignalsBlocked &operator=(const WriteSignalsBlocked &) = delete;
  ~WriteSignalsBlocked() {
    const timespec zero = {0, 0};
    for (;;) {
      const int sig = sigtimedwait(&raised_, nullptr, &zero);
      if (sig < 0 && errno != EINTR) break;
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t raised_;  // the signals the call may take off
  sigset_t old_;
};

// Writes in place through a descriptor opened for writing, then closes it.
bool write_in_place(int fd, const uint8_t *data, size_t size) {
  const bool written = write_all(fd, data, size);
  return ::close(fd) == 0 && written;
}

// A name in a folder: the folder opened once (O_PATH: searching it is all
// that is needed), the name a part of a private copy of the path.
class Place {
 public:
  Place() = default;
  Place(const Place &) = delete;
  Place &operator=(const Place &) = delete;
  ~Place() { reset(); }

  // The place of path, looked up from base (AT_FDCWD or a folder). false
  // with errno set; a path that ends in a slash names no file (EISDIR).
  bool open(int base, const char *path) {
    reset();
    const size_t len = std::strlen(path);
    copy_.reset(static_cast<char *>(std::malloc(len + 1)));
    if (!copy_) return false;
    std::memcpy(copy_.get(), path, len + 1);
    char *slash = std::strrchr(copy_.get(), '/');
    const char *folder = ".";
    name_ = copy_.get();
    if (slash) {
      *slash = '\0';
      folder = slash == copy_.get() ? "/" : copy_.get();
      name_ = slash + 1;
    }
    if (*name_ == '\0') {
      errno = EISDIR;
      return false;
    }
    dir_ = open_at(base, folder, O_PATH | O_DIRECTORY);
    return dir_ >= 0;
  }
  int dir() const { return dir_; }
  const char *name() const { return name_; }

 private:
  void reset() {
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    copy_.reset();
    name_ = nullptr;
  }
  int dir_ = -1;
  MallocPtr<char> copy_;
  const char *name_ = nullptr;
};

// The place a dangling symbolic link at `at` points to, through any chain of
// links: the name that does not exist yet. false with errno set.
bool follow_dangling(const Place &at, Place &out) {
  char target[PATH_MAX];
  int dir = at.dir();
  const char *name = at.name();
  Place hops[2];  // the current place and the next, alternately
  for (int hop = 0; hop < 40; hop++) {
    const ssize_t n = ::readlinkat(dir, name, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    Place &next = hops[hop % 2];
    if (!next.open(target[0] == '/' ? AT_FDCWD : dir, target)) return false;
    struct stat st;
    if (::fstatat(next.dir(), next.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      return out.open(next.dir(), next.name());
    }
    if (!S_ISLNK(st.st_mode)) {
      errno = EEXIST;  // created meanwhile: written by a later call, not this one
      return false;
    }
    dir = next.dir();
    name = next.name();
  }
  errno = ELOOP;
  return false;
}

// Six name characters that differ between calls, threads and processes. The
// name only has to be unlikely to exist: O_EXCL makes the creation safe.
void fill_unique(char *out, unsigned attempt) {
  static std::atomic<unsigned> calls{0};
  timespec now = {0, 0};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
               (static_cast<uint64_t>(::getpid()) << 40) ^
               (uint64_t{calls.fetch_add(1, std::memory_order_relaxed)} << 20) ^ attempt;
  // splitmix64's finaliser spreads the bits over the whole word.
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 6; i++) {
    out[i] = kChars[x % 62];
    x /= 62;
  }
}

// Creates ".<name>.XXXXXX" in the folder of `at`, with O_EXCL so that
// nothing already there (a file, a planted link) is ever opened. Returns the
// descriptor with the name in tmp, or -1.
int create_temp(const Place &at, mode_t mode, char (&tmp)[NAME_MAX + 1]) {
  // Room for the dot, the separator and the suffix within NAME_MAX.
  constexpr size_t kMaxNamePart = NAME_MAX - 8;
  size_t name_len = std::strlen(at.name());
  if (name_len > kMaxNamePart) name_len = kMaxNamePart;
  const size_t len = 1 + name_len + 1 + 6;
  tmp[0] = '.';
  std::memcpy(tmp + 1, at.name(), name_len);
  tmp[1 + name_len] = '.';
  tmp[len] = '\0';
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    fill_unique(tmp + len - 6, attempt);
    int fd = open_at(at.dir(), tmp, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the temporary the owner and group of the file it replaces where the
// process may (the group alone where it may only keep that), and its
// permission bits.
bool take_attributes(int fd, const struct stat &old) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    // Only a privileged process can give a file away; a member of the old
    // group can still give it that group, so that its other members keep
    // their access. Otherwise the writer's own ids stay, as for any file it
    // creates.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) {
      const int kept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      static_cast<void>(kept);
    }
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

enum class Outcome { kWritten, kFailed, kNotReplaceable };

// The folder refuses a new entry, as opposed to running out of space.
bool refuses_entries(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENOENT;
}

// Writes the bytes to a temporary beside the name at `at` and renames it
// over that name; then syncs the folder, so that the new name survives a
// power cut too. old is the file being replaced, or null for a new file,
// which gets what fopen "wb" would give it (0666 less the umask, the
// folder's default ACL). kNotReplaceable: no temporary can be made there,
// the name is a mount point, or the folder is sticky and the file another
// user's; nothing was changed.
Outcome replace_file(const Place &at, const struct stat *old, const uint8_t *data, size_t size) {
  char tmp[NAME_MAX + 1];
  // Private until complete when it replaces a file whose bits come last.
  int fd = create_temp(at, old ? 0600 : 0666, tmp);
  if (fd < 0) return refuses_entries(errno) ? Outcome::kNotReplaceable : Outcome::kFailed;
  bool ok = write_all(fd, data, size) && (!old || take_attributes(fd, *old)) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::renameat(at.dir(), tmp, at.dir(), at.name()) == 0) {
    // Best effort: a folder that cannot be opened or synced still holds
    // the complete file under its name.
    const int folder = open_at(at.dir(), ".", O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
      const int synced = ::fsync(folder);
      static_cast<void>(synced);
      ::close(folder);
    }
    return Outcome::kWritten;
  }
  const bool refused = ok && (errno == EBUSY || errno == EPERM || errno == EACCES);
  ::unlinkat(at.dir(), tmp, 0);
  return refused ? Outcome::kNotReplaceable : Outcome::kFailed;
}

// An existing regular file, named by `at`.
bool write_regular(const Place &at, const struct stat &st, const uint8_t *data, size_t size) {
  Outcome outcome = replace_file(at, &st, data, size);
  if (outcome != Outcome::kNotReplaceable) return outcome == Outcome::kWritten;
  // A file that can be written but not replaced: a pseudo-file of /sys or
  // /proc, a file mounted on its own, one in a folder the process may not
  // write or a sticky one it does not own. It is written in place (not
  // atomically), as it always was.
  int fd = open_at(at.dir(), at.name(), O_WRONLY | O_TRUNC);
  return fd >= 0 && write_in_place(fd, data, size);
}

}  // namespace

bool write_whole_file(const char *path, const uint8_t *data, size_t size) {
  WriteSignalsBlocked signals;
  Place place;
  if (!place.open(AT_FDCWD, path)) return false;
  // Neither created nor truncated: this open only tells what the target is
  // and whether the process may write it.
  int fd = open_at(place.dir(), place.name(), O_WRONLY);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    struct stat link;
    if (::fstatat(place.dir(), place.name(), &link, AT_SYMLINK_NOFOLLOW) != 0)
      return replace_file(place, nullptr, data, size) == Outcome::kWritten;
    // A dangling symbolic link: the file it names is created, through a
    // temporary in that file's folder; the link stays.
    Place target;
    return follow_dangling(place, target) &&
           replace_file(target, nullptr, data, size) == Outcome::kWritten;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) return write_in_place(fd, data, size);
  ::close(fd);
  // Through a symbolic link the file it names is replaced, not the link.
  struct stat link;
  if (::fstatat(place.dir(), place.name(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(link.st_mode)) {
    MallocPtr<char> real(::realpath(path, nullptr));
    Place target;
    return real && target.open(AT_FDCWD, real.get()) && write_regular(target, st, data, size);
  }
  return write_regular(place, st, data, size);
}

}  // namespace cc
