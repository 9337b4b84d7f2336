// Whole-file writes: regular files are replaced through a temporary file,
// devices and FIFOs are written in place.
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

// open() retried when a signal interrupts it (opening a FIFO blocks until a
// reader comes).
int open_file(const char *path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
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

// Blocks SIGPIPE on this thread while a pipe is written, so that a reader
// that goes away makes the write fail with EPIPE instead of ending the host.
// A SIGPIPE that the write raised is taken off before the mask is restored;
// one that was already pending is left for the host.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  SigpipeBlocked(const SigpipeBlocked &) = delete;
  SigpipeBlocked &operator=(const SigpipeBlocked &) = delete;
  ~SigpipeBlocked() {
    if (!was_pending_) {
      const timespec zero = {0, 0};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

// Writes in place through a descriptor opened for writing, then closes it.
bool write_in_place(int fd, const uint8_t *data, size_t size) {
  bool written;
  {
    SigpipeBlocked guard;
    written = write_all(fd, data, size);
  }
  return ::close(fd) == 0 && written;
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

// Creates "<dir>/.<name>.XXXXXX" beside target, with O_EXCL so that nothing
// already there (a file, a planted link) is ever opened. Returns the
// descriptor and sets tmp to the name, or -1.
int create_temp(const char *target, mode_t mode, MallocPtr<char> &tmp) {
  const char *slash = std::strrchr(target, '/');
  size_t dir_len = slash ? static_cast<size_t>(slash - target) + 1 : 0;
  const char *name = target + dir_len;
  size_t name_len = std::strlen(name);
  if (name_len == 0) {
    errno = EISDIR;
    return -1;
  }
  // Room for the dot, the separator and the suffix within NAME_MAX.
  constexpr size_t kMaxNamePart = NAME_MAX - 8;
  if (name_len > kMaxNamePart) name_len = kMaxNamePart;
  size_t len = dir_len + 1 + name_len + 1 + 6;
  tmp.reset(static_cast<char *>(std::malloc(len + 1)));
  if (!tmp) return -1;
  char *p = tmp.get();
  std::memcpy(p, target, dir_len);
  p[dir_len] = '.';
  std::memcpy(p + dir_len + 1, name, name_len);
  p[dir_len + 1 + name_len] = '.';
  p[len] = '\0';
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    fill_unique(p + len - 6, attempt);
    int fd = open_file(p, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the temporary the owner (where the process may) and the permission
// bits of the file it replaces.
bool take_attributes(int fd, const struct stat &old) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    // Only a privileged process can give a file away; otherwise the writer
    // owns the new file, as it owns any file it creates.
    int given = ::fchown(fd, old.st_uid, old.st_gid);
    static_cast<void>(given);
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

enum class Outcome { kWritten, kFailed, kNotReplaceable };

// The directory refuses a new entry, as opposed to running out of space.
bool refuses_entries(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENOENT;
}

// Writes the bytes to a temporary beside target and renames it over target.
// old is the file being replaced, or null for a new file, which gets what
// fopen "wb" would give it (0666 less the umask, the directory's default ACL).
// kNotReplaceable: no temporary can be made there, or target is a mount
// point; nothing was changed.
Outcome replace_file(const char *target, const struct stat *old, const uint8_t *data, size_t size) {
  MallocPtr<char> tmp;
  // Private until complete when it replaces a file whose bits come last.
  int fd = create_temp(target, old ? 0600 : 0666, tmp);
  if (fd < 0) return refuses_entries(errno) ? Outcome::kNotReplaceable : Outcome::kFailed;
  bool ok = write_all(fd, data, size) && (!old || take_attributes(fd, *old)) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.get(), target) == 0) return Outcome::kWritten;
  bool busy = ok && errno == EBUSY;
  ::unlink(tmp.get());
  return busy ? Outcome::kNotReplaceable : Outcome::kFailed;
}

// An existing regular file, opened through path (which may be a link to it).
bool write_regular(const char *path, const struct stat &st, const uint8_t *data, size_t size) {
  // Through a symbolic link the file it names is replaced, not the link.
  MallocPtr<char> real;
  struct stat link;
  if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    real.reset(::realpath(path, nullptr));
    if (!real) return false;
  }
  const char *target = real ? real.get() : path;
  Outcome outcome = replace_file(target, &st, data, size);
  if (outcome != Outcome::kNotReplaceable) return outcome == Outcome::kWritten;
  // A file that can be written but not replaced: a pseudo-file of /sys or
  // /proc, a file mounted on its own, one in a directory the process may
  // not write. It is written in place, as it always was.
  int fd = open_file(target, O_WRONLY | O_TRUNC);
  return fd >= 0 && write_in_place(fd, data, size);
}

}  // namespace

bool write_whole_file(const char *path, const uint8_t *data, size_t size) {
  // Neither created nor truncated: this open only tells what the target is
  // and whether the process may write it.
  int fd = open_file(path, O_WRONLY);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    struct stat link;
    // A dangling symbolic link: creating its target through it, as fopen
    // would, destroys nothing.
    if (::lstat(path, &link) == 0) {
      fd = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      return fd >= 0 && write_in_place(fd, data, size);
    }
    return replace_file(path, nullptr, data, size) == Outcome::kWritten;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) return write_in_place(fd, data, size);
  ::close(fd);
  return write_regular(path, st, data, size);
}

}  // namespace cc
