// Reboot request of the host stand-in: a PC running scripts must never be
// rebooted by them, so the request is only traced and reported. Under a
// scenario it is in the trace alone, so that tests see no notice.
#include <cstdio>

#include "commonclass/qelt_device.h"
#include "host_support.hpp"

int32_t qelt_async_reboot(int32_t seconds) {
  qelt_host::Call call("qelt_async_reboot");
  call.arg("seconds", static_cast<int64_t>(seconds));
  if (call.fails() || seconds < 0) return call.result(-1);
  if (call.scenario()) {
    call.from_scenario();
    return call.result(0);
  }
  // A notice only: the request is traced whether or not it can be printed.
  (void)std::fprintf(stderr,
                     "qelt host stand-in: reboot requested in %ld s (simulated, not rebooting)\n",
                     static_cast<long>(seconds));
  return call.result(0);
}
