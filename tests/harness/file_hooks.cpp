#include "file_hooks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <map>
#include <mutex>

extern "C" {
int __real_openat(int dir, const char *name, int flags, ...);
int __real_openat64(int dir, const char *name, int flags, ...);
ssize_t __real_write(int fd, const void *buf, size_t n);
int __real_fsync(int fd);
int __real_fchmod(int fd, mode_t mode);
int __real_renameat(int old_dir, const char *old_name, int new_dir, const char *new_name);
int __real_close(int fd);
}

namespace file_hooks {
namespace {

struct Failure {
  int pass;  // calls to let pass
  int err;
  std::function<bool(const Op &)> which;
};

struct State {
  bool recording = false;
  std::vector<Op> ops;
  std::map<std::string, Failure> failures;  // by op
  size_t max_write = 0;                     // 0: writes as asked
  unsigned writes = 0;
  std::function<void(int, const char *)> before_create;
  std::function<void(const Op &)> before_each;
  std::map<std::string, std::function<void(const Op &)>> before;  // by op
  bool in_step = false;  // the step's own calls are not hooked
};

State &state() {
  static State s;
  return s;
}

// What each descriptor that openat returned was opened as (kept across
// reset(): the descriptors stay open). Locked: writers on several threads
// open and close at once.
struct Opened {
  std::mutex lock;
  std::map<int, Op> fds;
};
Opened &opened() {
  static Opened o;
  return o;
}

// Runs a step with the hooks off for its own calls, errno kept.
void run_step(State &s, const std::function<void(const Op &)> &step, const Op &op) {
  const int saved = errno;
  s.in_step = true;
  step(op);
  s.in_step = false;
  errno = saved;
}

// Runs the steps, records op and tells whether it is to fail (errno set).
bool fails(const Op &op) {
  State &s = state();
  if (s.in_step) return false;
  if (s.before_each) run_step(s, s.before_each, op);
  auto step = s.before.find(op.op);
  if (step != s.before.end()) run_step(s, step->second, op);
  if (s.recording && op.op != "close") s.ops.push_back(op);
  auto it = s.failures.find(op.op);
  if (it == s.failures.end()) return false;
  if (it->second.which && !it->second.which(op)) return false;
  if (it->second.pass-- > 0) return false;
  errno = it->second.err;
  s.failures.erase(it);
  return true;
}

}  // namespace

void record() { state().recording = true; }
std::vector<Op> ops() { return state().ops; }
void fail(const std::string &op, int err, int nth, std::function<bool(const Op &)> which) {
  state().failures[op] = Failure{nth, err, std::move(which)};
}
void short_writes(size_t max) {
  state().max_write = max;
  state().writes = 0;
}
void before_create(std::function<void(int, const char *)> step) {
  state().before_create = std::move(step);
}
void before(const std::string &op, std::function<void(const Op &)> step) {
  state().before[op] = std::move(step);
}
void before_each(std::function<void(const Op &)> step) { state().before_each = std::move(step); }
void reset() { state() = State{}; }

}  // namespace file_hooks

using file_hooks::Op;

namespace {

// openat and openat64 (what openat is with 64-bit file offsets) alike.
int hooked_openat(int (*real)(int, const char *, int, ...), int dir, const char *name, int flags,
                  mode_t mode) {
  if ((flags & O_CREAT) && file_hooks::state().before_create)
    file_hooks::state().before_create(dir, name);
  const Op op{"openat", name, flags, mode};
  if (file_hooks::fails(op)) return -1;
  const int fd = real(dir, name, flags, mode);
  if (fd >= 0) {
    std::lock_guard<std::mutex> hold(file_hooks::opened().lock);
    file_hooks::opened().fds[fd] = op;
  }
  return fd;
}

mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) ? static_cast<mode_t>(va_arg(args, unsigned int)) : 0;
}

}  // namespace

extern "C" {

// The wrapper of openat and of openat64, each over its own real call: on
// 32-bit targets only openat64 opens files of 2 GiB and more.
#define WRAP_OPENAT(fn)                                        \
  int __wrap_##fn(int dir, const char *name, int flags, ...) { \
    va_list args;                                              \
    va_start(args, flags);                                     \
    const mode_t mode = mode_argument(flags, args);            \
    va_end(args);                                              \
    return hooked_openat(__real_##fn, dir, name, flags, mode); \
  }
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)
#undef WRAP_OPENAT

ssize_t __wrap_write(int fd, const void *buf, size_t n) {
  if (file_hooks::fails(Op{"write", "", 0, 0})) return -1;
  file_hooks::State &s = file_hooks::state();
  if (s.max_write) {
    if (s.writes++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    if (n > s.max_write) n = s.max_write;
  }
  return __real_write(fd, buf, n);
}

int __wrap_fsync(int fd) {
  if (file_hooks::fails(Op{"fsync", "", 0, 0})) return -1;
  return __real_fsync(fd);
}

int __wrap_fchmod(int fd, mode_t mode) {
  if (file_hooks::fails(Op{"fchmod", "", 0, mode})) return -1;
  return __real_fchmod(fd, mode);
}

int __wrap_renameat(int old_dir, const char *old_name, int new_dir, const char *new_name) {
  if (file_hooks::fails(Op{"renameat", new_name, 0, 0})) return -1;
  return __real_renameat(old_dir, old_name, new_dir, new_name);
}

int __wrap_close(int fd) {
  Op op{"close", "", 0, 0};
  {
    std::lock_guard<std::mutex> hold(file_hooks::opened().lock);
    auto &fds = file_hooks::opened().fds;
    auto it = fds.find(fd);
    if (it != fds.end()) {
      op.name = it->second.name;
      op.flags = it->second.flags;
      fds.erase(it);
    }
  }
  const bool fail = file_hooks::fails(op);
  const int err = errno;
  const int r = __real_close(fd);
  if (!fail) return r;
  errno = err;
  return -1;
}

}  // extern "C"
