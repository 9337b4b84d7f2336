// Host stand-in: system counters and disk space, read from /proc and statvfs
// unless the scenario sets them.
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <time.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "commonclass/qelt_device.h"
#include "host_support.hpp"

namespace {

// Results are int32_t, and large values stop at the maximum instead of turning negative: a 4 TiB
// disk is 4294967296 KiB and is given as 2147483647.
int32_t saturate(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// A field of /proc/meminfo in KiB, or -1 when it is absent.
int64_t meminfo_kib(const char *field) {
  FILE *f = std::fopen("/proc/meminfo", "re");
  if (!f) return -1;
  char line[256];
  size_t flen = std::strlen(field);
  int64_t value = -1;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kib = 0;
    // The colon right after the name makes the match exact, so a field whose name merely begins
    // the same is passed over. The comparison before it ensures that line[flen] lies within the
    // text read.
    if (std::strncmp(line, field, flen) == 0 && line[flen] == ':' &&
        std::sscanf(line + flen + 1, "%llu", &kib) == 1) {
      value = static_cast<int64_t>(kib);
      break;
    }
  }
  (void)std::fclose(f);  // read only: nothing is lost if closing fails
  return value;
}

// Running totals since boot; only the difference between two readings says anything about current
// load.
struct CpuTimes {
  uint64_t idle = 0;
  uint64_t total = 0;
};

bool read_cpu_times(CpuTimes &t) {
  FILE *f = std::fopen("/proc/stat", "re");
  if (!f) return false;
  // Eight fields are read on purpose: the guest times that follow are already contained in user
  // and nice time and would count twice.
  unsigned long long v[8] = {0};
  int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                      &v[4], &v[5], &v[6], &v[7]);
  (void)std::fclose(f);  // read only: nothing is lost if closing fails
  // The idle time is the fourth field, so fewer give no usable reading. Fields absent after it
  // count as zero.
  if (n < 4) return false;
  t.total = 0;
  for (int i = 0; i < n; i++) t.total += v[i];
  t.idle = v[3] + (n > 4 ? v[4] : 0);  // idle + iowait
  return true;
}

enum class Disk { total, free };

int32_t disk_kib(const char *path, Disk which) {
  if (!path) return -1;
  struct statvfs st;
  if (statvfs(path, &st) != 0) return -1;
  // Free space is what an unprivileged process may use, without the blocks reserved for root. Both
  // counts are in units of f_frsize, not f_bsize.
  uint64_t blocks = which == Disk::total ? st.f_blocks : st.f_bavail;
  // Multiplied before dividing, so blocks smaller than 1 KiB are not lost: 1001 blocks of 512
  // bytes give 500 KiB.
  return saturate(static_cast<uint64_t>(blocks) * st.f_frsize / 1024);
}

// A counter: the failure result, the scenario's number, or the machine's.
int32_t counter(const char *op, const char *key, int32_t (*host)()) {
  qelt_host::Call call(op);
  if (call.fails()) return call.result(-1);
  // The machine is asked only when the scenario has no number, so a scripted "freecpu" also avoids
  // the 100 ms wait.
  if (std::optional<int32_t> n = call.number(key)) return call.result(*n);
  return call.result(host());
}

int32_t uptime() {
  struct timespec ts;
  // CLOCK_BOOTTIME goes on counting while the machine is suspended, unlike CLOCK_MONOTONIC.
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return -1;
  return saturate(static_cast<uint64_t>(ts.tv_sec));
}

int32_t totalmem() {
  int64_t kib = meminfo_kib("MemTotal");
  return kib < 0 ? -1 : saturate(static_cast<uint64_t>(kib));
}

int32_t freemem() {
  int64_t kib = meminfo_kib("MemAvailable");
  return kib < 0 ? -1 : saturate(static_cast<uint64_t>(kib));
}

int32_t freecpu() {
  // Idle share of all CPU time over a 100 ms window.
  CpuTimes a, b;
  if (!read_cpu_times(a)) return -1;
  struct timespec pause = {0, 100L * 1000 * 1000};
  // A signal ends the sleep early; nanosleep() then leaves the remaining time in pause, and the
  // loop sleeps just that.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  if (!read_cpu_times(b)) return -1;
  uint64_t total = b.total - a.total;
  uint64_t idle = b.idle - a.idle;
  // Without progress there is nothing to divide by. The kernel's iowait count can also go down,
  // which wraps the unsigned difference to a huge value; both cases are given as fully idle.
  if (total == 0 || idle > total) return 100;
  // Half the divisor is added to round to the nearest percent: idle 2 of 3 gives (200 + 1) / 3 =
  // 67.
  return static_cast<int32_t>((idle * 100 + total / 2) / total);
}

int32_t disk(const char *op, const char *path, Disk which) {
  qelt_host::Call call(op);
  call.arg("path", path);
  if (call.fails()) return call.result(-1);
  if (std::optional<int32_t> n = call.disk(path, which == Disk::total)) return call.result(*n);
  return call.result(disk_kib(path, which));
}

}  // namespace

// The second argument must be a key that parse_into() stores in numbers; with another, the
// scenario's value would not be found and the machine's would be returned.
int32_t qelt_sysinfo_get_uptime(void) {
  return counter("qelt_sysinfo_get_uptime", "uptime", uptime);
}

int32_t qelt_sysinfo_get_totalmem(void) {
  return counter("qelt_sysinfo_get_totalmem", "totalmem", totalmem);
}

int32_t qelt_sysinfo_get_freemem(void) {
  return counter("qelt_sysinfo_get_freemem", "freemem", freemem);
}

int32_t qelt_sysinfo_get_freecpu(void) {
  return counter("qelt_sysinfo_get_freecpu", "freecpu", freecpu);
}

int32_t qelt_sysinfo_get_totaldisk(const char *path) {
  return disk("qelt_sysinfo_get_totaldisk", path, Disk::total);
}

int32_t qelt_sysinfo_get_freedisk(const char *path) {
  return disk("qelt_sysinfo_get_freedisk", path, Disk::free);
}
