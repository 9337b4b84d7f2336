// Device scenario and trace of the host stand-in, shared by both libraries.
//
// Every operation starts a Call: it takes the scenario named by
// $QELT_HOST_SCENARIO (read again whenever the file changed), answers from it
// where it sets an answer, and when $QELT_HOST_TRACE names a file, appends
// one JSON line with the operation's name, its arguments that are not secret
// and its result when the call ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qelt_host {

class Scenario;
struct TraceLine;

// How a command is answered.
struct CommandAnswer {
  enum class Kind {
    run,     // run it on this machine
    answer,  // answered from the scenario: status and output, nothing runs
    fail,    // the failure result, nothing runs
  };
  Kind kind = Kind::run;
  int32_t status = 0;
  std::string output;
};

// The names of the operations a scenario may make fail (qelt_ and the name),
// in the order of device/operations.def.
extern const char *const kOperationNames[];
extern const std::size_t kOperationCount;

class Call {
 public:
  // op: the operation's C name, a string literal.
  explicit Call(const char *op) noexcept;
  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;
  // Writes the trace line.
  ~Call();

  // True when the operation must give its failure result: the scenario
  // lists this call in "fail", or the scenario cannot be used.
  bool fails() const noexcept { return fails_; }
  // When the scenario lists this call in "corrupt": flips the first of the
  // n bytes the operation hands back (^ 0x01) and traces the call as
  // corrupted. Nothing when n is 0.
  void corrupt(void *out, std::size_t n) noexcept;
  // True when a usable scenario is in effect.
  bool scenario() const noexcept;

  // Answers the scenario sets, each marking the call as answered from it;
  // empty when the scenario sets none (the machine answers).
  // "uptime", "totalmem", "freemem", "freecpu": the next number.
  std::optional<int32_t> number(const char *key) noexcept;
  // Total or free space of path: the next number of the longest listed disk
  // path that contains it, -1 for a path no listed one contains when the
  // scenario lists disks.
  std::optional<int32_t> disk(const char *path, bool total) noexcept;
  // "chipId", "uuid", "mac".
  std::optional<std::string> text(const char *key) noexcept;
  CommandAnswer command(const char *command) noexcept;

  // The trace line's arguments and result; nothing when no trace is written.
  void arg(const char *name, const char *text) noexcept;
  void arg(const char *name, int64_t value) noexcept;
  void arg_bool(const char *name, bool value) noexcept;
  void result_null() noexcept;
  // Records the result and returns it.
  int32_t result(int32_t value) noexcept {
    record(value);
    return value;
  }
  // Marks the call as answered from the scenario.
  void from_scenario() noexcept { from_scenario_ = true; }

 private:
  void record(int64_t value) noexcept;

  const char *op_;
  std::shared_ptr<Scenario> scenario_;
  bool fails_ = false;
  bool corrupt_ = false;
  bool corrupted_ = false;
  bool from_scenario_ = false;
  std::unique_ptr<TraceLine> trace_;
};

// The scenario in effect, read again when its file changed; null when
// $QELT_HOST_SCENARIO is not set.
std::shared_ptr<Scenario> current_scenario() noexcept;
// What the scenario does to this call of op, counted as the operation's
// next call: fail it (listed in "fail" for the call, or the scenario cannot
// be used) and corrupt its output (listed in "corrupt").
struct Injected {
  bool fail = false;
  bool corrupt = false;
};
Injected scenario_injects(Scenario &s, const char *op) noexcept;

// True when $QELT_HOST_STRICT is set (to anything but empty or 0): a
// scenario that cannot be used or a trace that cannot be written ends the
// process, so that a test can never pass without them.
bool host_strict() noexcept;
// The exit status of a process ended that way (EX_SOFTWARE).
constexpr int kStrictExitStatus = 70;
// Reports message on stderr and ends the process with kStrictExitStatus at
// once (_exit: no exit handlers run).
[[noreturn]] void end_strict(const std::string &message) noexcept;

// Writes text to fd with as few write() calls as it takes; SIGPIPE and
// SIGXFSZ make it fail instead of ending the process. Returns false when not
// everything was written.
bool write_all(int fd, const char *text, std::size_t len) noexcept;

// Writes one line to stderr with a single write(), prefixed with the
// stand-in's name and the library's file name.
void report(const std::string &message) noexcept;

}  // namespace qelt_host
