// Commands and reboot. The command text goes to the device library exactly
// as the script gives it: running it is what these methods are for.
#include <cstring>

#include "commonclass/qelt_device.h"
#include "methods/methods.hpp"
#include "module/convert.hpp"

namespace cc {
namespace {

// Largest output systemWithRes captures (16 MiB); a larger size is cut to it.
constexpr int32_t kMaxCommandOutput = 16 * 1024 * 1024;

// The command runners, by the magic numbers methods.def gives their rows.
constexpr int32_t (*kRunners[])(const char *) = {qelt_system, qelt_system_brief,
                                                 qelt_system_blocked};

}  // namespace

JSValue run_command(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int magic) {
  CString command;
  if (!to_string(ctx, arg(argc, argv, 0), command)) return JS_EXCEPTION;
  // The shell would run only the part before the NUL, which the script
  // never checked as such: nothing runs.
  if (command.has_nul()) return int_result(ctx, -1);
  return int_result(ctx, kRunners[magic](command.get()));
}

JSValue system_with_res(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString command;
  int32_t n = 0;
  if (!to_string(ctx, arg(argc, argv, 0), command) || !to_int32(ctx, arg(argc, argv, 1), n))
    return JS_EXCEPTION;
  if (command.has_nul()) return string_result(ctx, "", 0);
  // The command runs whatever the size; a size of 0 or less captures nothing.
  if (n < 0) n = 0;
  if (n > kMaxCommandOutput) n = kMaxCommandOutput;
  // Cleared, so the text holds only bytes the command wrote, and one byte
  // longer than the operation may fill, for the NUL.
  MallocPtr<char> out(static_cast<char *>(std::calloc(static_cast<size_t>(n) + 1, 1)));
  if (!out) {
    // Without room for output the command still runs, capturing nothing.
    char none[1] = {0};
    qelt_system_with_res(command.get(), none, 0);
    return string_result(ctx, "", 0);
  }
  qelt_system_with_res(command.get(), out.get(), n);
  out.get()[n] = '\0';
  return string_result(ctx, out.get(), static_cast<size_t>(n));
}

JSValue async_reboot(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  int32_t seconds = 0;
  if (!to_int32(ctx, arg(argc, argv, 0), seconds)) return JS_EXCEPTION;
  return int_result(ctx, qelt_async_reboot(seconds));
}

}  // namespace cc
