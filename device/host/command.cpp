// Command runners of the host stand-in: each runs its text with /bin/sh -c
// and waits for it, unless the scenario answers the command. They keep no
// global state and change no signal disposition, so several threads may run
// commands at once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commonclass/qelt_device.h"
#include "host_support.hpp"
#include "host_util.hpp"

extern char **environ;

namespace {

using qelt_host::UniqueFd;

constexpr const char kShell[] = "/bin/sh";
constexpr const char kDevNull[] = "/dev/null";

struct Redirects {
  bool null_stdin = false;
  bool null_output = false;  // stdout and stderr to /dev/null
  int stdout_fd = -1;        // when >= 0, becomes the command's stdout
};

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  FileActions(const FileActions &) = delete;
  FileActions &operator=(const FileActions &) = delete;
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&fa_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t *get() { return &fa_; }

  bool open_null(int target, int flags) {
    return ok_ && posix_spawn_file_actions_addopen(&fa_, target, kDevNull, flags, 0) == 0;
  }
  bool dup_to(int fd, int target) {
    return ok_ && posix_spawn_file_actions_adddup2(&fa_, fd, target) == 0;
  }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

// Starts /bin/sh -c -- command. "--" keeps a command text that begins with
// '-' from being read as shell options. Returns the child's pid or -1.
pid_t spawn_shell(const char *command, const Redirects &r) {
  FileActions fa;
  if (!fa.ok()) return -1;
  if (r.null_stdin && !fa.open_null(STDIN_FILENO, O_RDONLY)) return -1;
  if (r.null_output &&
      (!fa.open_null(STDOUT_FILENO, O_WRONLY) || !fa.open_null(STDERR_FILENO, O_WRONLY)))
    return -1;
  if (r.stdout_fd >= 0 && !fa.dup_to(r.stdout_fd, STDOUT_FILENO)) return -1;

  // Buffered output of this process goes out before the command's. Only
  // stdout and stderr: fflush(NULL) would also lock every input stream and
  // could wait on a thread blocked reading stdin. A stream that cannot be
  // flushed costs only the order of the output, never the command.
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);

  char arg0[] = "sh";
  char arg1[] = "-c";
  char arg2[] = "--";
  char *argv[] = {arg0, arg1, arg2, const_cast<char *>(command), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, kShell, fa.get(), nullptr, argv, environ) != 0) return -1;
  return pid;
}

// Waits for pid and maps its status: exit code 0..255, 128 + signal number
// for a command killed by a signal, -1 when it cannot be waited for (for
// example when the host process ignores SIGCHLD and the child was reaped
// automatically).
int32_t wait_status(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int32_t run(const char *command, const Redirects &r, bool &started) {
  if (command == nullptr) return -1;
  pid_t pid = spawn_shell(command, r);
  if (pid < 0) return -1;
  started = true;
  return wait_status(pid);
}

// Moves fd to a number >= 3 (keeping close-on-exec), so that making it the
// child's stdout never collides with the standard descriptors even when the
// host process runs with some of them closed.
UniqueFd above_stdio(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

int32_t with_res(const char *command, char *out, int32_t size, bool &started,
                 std::size_t &written) {
  if (command == nullptr) return -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  UniqueFd rd = above_stdio(UniqueFd(fds[0]));
  UniqueFd wr = above_stdio(UniqueFd(fds[1]));
  if (!rd.valid() || !wr.valid()) return -1;

  Redirects r;
  r.null_stdin = true;
  r.stdout_fd = wr.get();
  pid_t pid = spawn_shell(command, r);
  // Only the child keeps the write end, so end of file comes when the
  // command (and everything it started that holds its stdout) is done.
  wr.reset();
  if (pid < 0) return -1;
  started = true;

  // The first size bytes go into out; the rest is read and dropped so the
  // command never blocks on a full pipe.
  std::size_t cap = (out != nullptr && size > 0) ? static_cast<std::size_t>(size) : 0;
  std::size_t got = 0;
  char sink[4096];
  for (;;) {
    ssize_t n;
    if (got < cap)
      n = qelt_host::read_some(rd.get(), out + got, cap - got);
    else
      n = qelt_host::read_some(rd.get(), sink, sizeof sink);
    if (n <= 0) {
      // End of file, or a read error: either way nothing more can be
      // taken from the pipe; closing it lets a still-writing command
      // end on SIGPIPE instead of waiting forever.
      break;
    }
    if (got < cap) got += static_cast<std::size_t>(n);
  }
  rd.reset();
  written = got;
  return wait_status(pid);
}

// A status runner: the failure result, the scenario's answer (its output
// printed where the command's would go), or the command run.
int32_t status_op(const char *op, const char *command, const Redirects &r) {
  qelt_host::Call call(op);
  call.arg("command", command);
  qelt_host::CommandAnswer a = call.command(command);
  if (a.kind == qelt_host::CommandAnswer::Kind::fail) {
    call.arg_bool("ran", false);
    return call.result(-1);
  }
  if (a.kind == qelt_host::CommandAnswer::Kind::answer) {
    if (!r.null_output && !a.output.empty()) {
      // As a command's would: after this process's buffered output. A
      // stdout that cannot take it costs only the output.
      (void)std::fflush(stdout);
      (void)qelt_host::write_all(STDOUT_FILENO, a.output.data(), a.output.size());
    }
    call.arg_bool("ran", false);
    return call.result(a.status);
  }
  bool started = false;
  int32_t status = run(command, r, started);
  call.arg_bool("ran", started);
  return call.result(status);
}

}  // namespace

int32_t qelt_system(const char *command) { return status_op("qelt_system", command, Redirects{}); }

int32_t qelt_system_brief(const char *command) {
  Redirects r;
  r.null_output = true;
  return status_op("qelt_system_brief", command, r);
}

int32_t qelt_system_blocked(const char *command) {
  Redirects r;
  r.null_stdin = true;
  r.null_output = true;
  return status_op("qelt_system_blocked", command, r);
}

int32_t qelt_system_with_res(const char *command, char *out, int32_t size) {
  qelt_host::Call call("qelt_system_with_res");
  call.arg("command", command);
  call.arg("size", static_cast<int64_t>(size));
  qelt_host::CommandAnswer a = call.command(command);
  std::size_t written = 0;
  int32_t status = -1;
  bool started = false;
  if (a.kind == qelt_host::CommandAnswer::Kind::answer) {
    // The first size bytes of the output, as a command's would be.
    if (out != nullptr && size > 0) {
      written = a.output.size() < static_cast<std::size_t>(size) ? a.output.size()
                                                                 : static_cast<std::size_t>(size);
      std::memcpy(out, a.output.data(), written);
    }
    status = a.status;
  } else if (a.kind == qelt_host::CommandAnswer::Kind::run) {
    status = with_res(command, out, size, started, written);
  }
  call.corrupt(out, written);
  call.arg_bool("ran", started);
  call.arg("written", static_cast<int64_t>(written));
  return call.result(status);
}
