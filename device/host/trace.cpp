// Trace of the host stand-in: when $QELT_HOST_TRACE names a file, every
// operation appends one JSON object on a line of its own, written with one
// write() to a descriptor opened with O_APPEND, so lines from several threads
// and processes never interleave. A line that could be written only in part
// (a full disk, the file size limit) is taken back out, so the next line
// never glues onto it. A trace that cannot be written is reported once on
// stderr; the operation goes on as if there were no trace (with
// QELT_HOST_STRICT set, the process ends instead).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "host_support.hpp"
#include "host_util.hpp"
#include "io/posix_io.hpp"

namespace qelt_host {

// The line so far: its fields in the order they were added, each already
// in JSON form.
struct TraceLine {
  std::string path;
  std::string fields;
};

namespace {

// A text as a JSON string; bytes that are not UTF-8 become U+FFFD.
std::string quoted(const char *text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void add_field(TraceLine &t, const char *name, const std::string &value) {
  if (!t.fields.empty()) t.fields += ',';
  t.fields += quoted(name);
  t.fields += ':';
  t.fields += value;
}

// The file name of the library this code is linked into, for messages: each
// of the two stand-in libraries carries its own copy.
std::string library_name() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&library_name), &info) == 0 || info.dli_fname == nullptr)
    return {};
  const char *slash = std::strrchr(info.dli_fname, '/');
  return slash != nullptr ? slash + 1 : info.dli_fname;
}

// The trace path last reported as not writable (one message per path).
struct TraceState {
  std::mutex mutex;
  std::string reported;
};

TraceState &trace_state() {
  static TraceState *s = new TraceState;
  return *s;
}

// Cuts the written bytes of a partial line off the end of a regular file,
// unless something was appended after them: cutting then would tear that
// line instead.
void take_back(int fd, ssize_t written) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (end < written || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != end) return;
  int r;
  do {
    r = ::ftruncate(fd, end - written);
  } while (r < 0 && errno == EINTR);
}

// Appends the line with one write(); false when it was not written whole,
// and then the file holds none of it.
bool append_line(const std::string &path, const std::string &text, int &error) {
  int fd =
      posix_io::open_at(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = errno;
    return false;
  }
  UniqueFd owned(fd);
  ssize_t n;
  {
    posix_io::WriteSignalsBlocked blocked;
    do {
      n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
  }
  if (n != static_cast<ssize_t>(text.size())) {
    error = n < 0 ? errno : ENOSPC;
    if (n > 0) take_back(fd, n);
    return false;
  }
  if (::close(owned.release()) != 0) {
    error = errno;
    return false;
  }
  return true;
}

void write_trace(TraceLine &t) noexcept {
  try {
    std::string text = "{" + t.fields + "}\n";
    int error = 0;
    bool ok = append_line(t.path, text, error);
    TraceState &s = trace_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (ok) {
      if (s.reported == t.path) s.reported.clear();
    } else if (host_strict()) {
      end_strict("cannot write trace " + t.path + ": " + std::strerror(error));
    } else if (s.reported != t.path) {
      s.reported = t.path;
      report("cannot write trace " + t.path + ": " + std::strerror(error) +
             "; operations go on without it");
    }
  } catch (...) {
    // Out of memory: the line is lost, the operation is not.
  }
}

}  // namespace

Call::Call(const char *op) noexcept : op_(op), scenario_(current_scenario()) {
  if (scenario_) {
    Injected in = scenario_injects(*scenario_, op);
    fails_ = in.fail;
    corrupt_ = in.corrupt;
  }
  const char *path = std::getenv("QELT_HOST_TRACE");
  if (path == nullptr || *path == '\0') return;
  try {
    trace_.reset(new TraceLine);
    trace_->path = path;
    add_field(*trace_, "op", quoted(op_));
  } catch (...) {
    trace_.reset();
  }
}

Call::~Call() {
  if (!trace_) return;
  try {
    add_field(*trace_, "from",
              fails_           ? "\"fail\""
              : corrupted_     ? "\"corrupt\""
              : from_scenario_ ? "\"scenario\""
                               : "\"host\"");
    add_field(*trace_, "pid", std::to_string(::getpid()));
  } catch (...) {
    return;
  }
  write_trace(*trace_);
}

void Call::arg(const char *name, const char *text) noexcept {
  if (!trace_) return;
  try {
    add_field(*trace_, name, text == nullptr ? std::string("null") : quoted(text));
  } catch (...) {
    trace_.reset();
  }
}

void Call::arg(const char *name, int64_t value) noexcept {
  if (!trace_) return;
  try {
    add_field(*trace_, name, std::to_string(value));
  } catch (...) {
    trace_.reset();
  }
}

void Call::arg_bool(const char *name, bool value) noexcept {
  if (!trace_) return;
  try {
    add_field(*trace_, name, value ? "true" : "false");
  } catch (...) {
    trace_.reset();
  }
}

void Call::record(int64_t value) noexcept { arg("result", value); }

void Call::result_null() noexcept {
  if (!trace_) return;
  try {
    add_field(*trace_, "result", "null");
  } catch (...) {
    trace_.reset();
  }
}

bool write_all(int fd, const char *text, std::size_t len) noexcept {
  posix_io::WriteSignalsBlocked blocked;
  return posix_io::write_all(fd, text, len);
}

void report(const std::string &message) noexcept {
  try {
    std::string lib = library_name();
    std::string line = "qelt host stand-in" + (lib.empty() ? std::string() : " (" + lib + ")") +
                       ": " + message + "\n";
    // One write, so the message stays whole among other output.
    (void)write_all(STDERR_FILENO, line.data(), line.size());
  } catch (...) {
    // Out of memory: nothing can be said.
  }
}

}  // namespace qelt_host
