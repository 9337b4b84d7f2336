// Hooks on the file operations of the module's code in the unit tests (the
// test binary links with --wrap for openat and openat64, write, fsync,
// fchmod, renameat and close): a record of the calls in order, injected
// failures, short and interrupted writes, and steps run just before a call
// or before a file is created. Off until asked for; reset() turns everything
// off. Single-threaded use.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace file_hooks {

struct Op {
  std::string op;    // "openat", "write", "fsync", "fchmod", "renameat" or "close"
  std::string name;  // openat's name, renameat's new name; for close, the
                     // name the descriptor was opened with through openat
  int flags = 0;     // openat's flags (for close, those it was opened with)
  mode_t mode = 0;   // openat's mode, when it creates
};

// Records every hooked call but close from now on.
void record();
std::vector<Op> ops();

// The nth later call of op (0: the next) that `which` accepts (any when
// empty) fails with err instead of running. A failing close still releases
// the descriptor, as the kernel's close does.
void fail(const std::string &op, int err, int nth = 0, std::function<bool(const Op &)> which = {});

// Runs just before each later call of op (a step may also end or stop the
// process there), with what the call is given.
void before(const std::string &op, std::function<void(const Op &)> step);

// Runs before each hooked call (close included), with the call.
void before_each(std::function<void(const Op &)> step);

// write() is interrupted (EINTR, nothing written) every other call, and
// writes at most max bytes when it runs.
void short_writes(size_t max);

// Runs just before each openat that may create a file (O_CREAT), with the
// folder and the name it is given.
void before_create(std::function<void(int dir, const char *name)> step);

void reset();

}  // namespace file_hooks
