// Reboot request of the host stand-in: a PC running scripts must never be
// rebooted by them, so the request is only recorded and reported. Under a
// scenario it is recorded in the trace alone, so that tests see no notice.
#include <atomic>
#include <cstdio>

#include "commonclass/qelt_device.h"
#include "host_support.hpp"

namespace {

// The last request, kept for inspection in a debugger; nothing reads them.
std::atomic<int32_t> g_reboot_requests{0};
std::atomic<int32_t> g_last_reboot_seconds{-1};

}  // namespace

int32_t qelt_async_reboot(int32_t seconds) {
  qelt_host::Call call("qelt_async_reboot");
  call.arg("seconds", static_cast<int64_t>(seconds));
  if (call.fails() || seconds < 0) {
    return call.result(-1);
  }
  g_reboot_requests.fetch_add(1, std::memory_order_relaxed);
  g_last_reboot_seconds.store(seconds, std::memory_order_relaxed);
  if (call.scenario()) {
    call.from_scenario();
    return call.result(0);
  }
  // A notice only: the request is recorded whether or not it can be printed.
  (void)std::fprintf(stderr,
                     "qelt host stand-in: reboot requested in %ld s (simulated, not rebooting)\n",
                     static_cast<long>(seconds));
  return call.result(0);
}
