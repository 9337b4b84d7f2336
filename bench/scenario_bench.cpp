// scenario_bench - Google Benchmark timings of a device operation of the
// host stand-in under a scenario that does not change: a small file and one
// of 16 MB. An unchanged file is told by its identity and times, so both
// cost about the same; the files are left alone for over a second first,
// as a file changed within the last second is read at every operation.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "commonclass/qelt_device.h"

namespace {

// Writes a scenario of about `bytes` bytes answering uptime 5; returns its
// path, or an empty string.
std::string write_scenario(const std::string &name, std::size_t bytes) {
  const char *tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + "-" +
                     std::to_string(::getpid()) + ".json";
  std::string text = R"({"uptime": 5, "description": ")" + std::string(bytes, 'x') + "\"}";
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  return ok ? path : std::string();
}

void BM_UptimeUnderScenario(benchmark::State &state) {
  std::string path =
      write_scenario("qelt-scenario-bench", static_cast<std::size_t>(state.range(0)));
  if (path.empty()) {
    state.SkipWithError("cannot write the scenario");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ::setenv("QELT_HOST_SCENARIO", path.c_str(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(qelt_sysinfo_get_uptime());
  ::unsetenv("QELT_HOST_SCENARIO");
  std::remove(path.c_str());
}
BENCHMARK(BM_UptimeUnderScenario)->Arg(64)->Arg(16000000);

}  // namespace

BENCHMARK_MAIN();
