// The POSIX calls that the module's file writer and the host stand-in's trace
// both make: opens and writes retried when a signal interrupts them, and the
// signals a write can raise blocked around it. Header-only, so that the
// stand-in's libraries link nothing of the module; the calls stay calls of
// the C library's openat and write.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace posix_io {

// openat() with close-on-exec and without making a terminal the controlling
// one, retried when a signal interrupts it (opening a FIFO blocks until a
// reader comes).
inline int open_at(int dir, const char *name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all size bytes with as many write() calls as it takes (a write may
// be short or interrupted by a signal); false when one fails or writes
// nothing.
inline bool write_all(int fd, const void *data, std::size_t size) {
  const auto *next = static_cast<const unsigned char *>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, next, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Blocks SIGPIPE and SIGXFSZ on this thread while it lives, so that a reader
// that went away or the file size limit make a write fail (EPIPE, EFBIG)
// instead of ending the process. A signal raised meanwhile is taken off
// before the mask is restored; one that was already pending is left for the
// process. errno is kept, so that the failed write's error is still there
// once the guard has gone.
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
    const int saved_errno = errno;
    const timespec zero = {0, 0};
    for (;;) {
      const int sig = sigtimedwait(&raised_, nullptr, &zero);
      if (sig < 0 && errno != EINTR) break;
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    errno = saved_errno;
  }

 private:
  sigset_t raised_;  // the signals it may take off
  sigset_t old_;
};

}  // namespace posix_io
