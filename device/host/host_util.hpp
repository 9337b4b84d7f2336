// Small POSIX helpers shared by the host stand-in's operations.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

namespace qelt_host {

// The deleter of a unique_ptr to what a C library hands out: calls the
// library's own free function, e.g. Deleter<EVP_MD_CTX_free>.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T *p) const {
    Free(p);
  }
};

// Owns what a C library handed out (null or not), freed with Free.
template <typename T, auto Free>
using CPtr = std::unique_ptr<T, Deleter<Free>>;

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the current descriptor (a close interrupted by a signal still
  // releases it on Linux, so it is not retried).
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Opens path read-only with close-on-exec, so a command started by another
// thread never inherits it.
inline UniqueFd open_for_reading(const char *path) {
  if (path == nullptr) return UniqueFd();
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// read() retried when a signal interrupts it: > 0 bytes read, 0 at end of
// file, -1 on an error.
inline ssize_t read_some(int fd, void *buf, std::size_t len) {
  ssize_t n;
  do {
    n = ::read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Fills buf with up to len bytes, stopping early only at end of file.
// Returns the count read, or -1 on an error.
inline ssize_t read_full(int fd, unsigned char *buf, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = read_some(fd, buf + got, len - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Chunk size used when streaming files: constant memory for any file size.
constexpr std::size_t kFileChunk = std::size_t{64} * 1024;

}  // namespace qelt_host
