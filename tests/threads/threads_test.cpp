// The module in several runtimes on several threads at once, against the
// host stand-in (built with -fsanitize=thread in the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/class_record.hpp"
#include "module/engine_shim.hpp"

namespace {

// Every method but the two PKCS#7 ones, whose engine has one key store per
// process (they must not run on two threads at once).
constexpr char kWorkload[] = R"(
import { commonClass } from 'commonClass';
const c = new commonClass();
const key = [...Array(16).keys()];
let failures = 0;
const expect = (ok) => { if (!ok) failures++; };
for (let i = 0; i < 40; i++) {
  expect(c.getUptime() >= 0 && c.getTotalmem() > 0 && c.getFreemem() > 0);
  expect(c.getTotaldisk('/') > 0 && c.getFreedisk('/') >= 0);
  expect(c.getCpuid(64).length === 16 && c.getUuid(64).length === 36 && c.getUuid2mac(32).length === 17);
  expect(new Uint8Array(c.base64Decode('aGVsbG8=', 8)).length === 5);
  expect(new Uint8Array(c.base64Encode('hello', 5)).length === 8);
  expect(c.md5Hash([0x61, 0x62, 0x63])[0] === 0x90);
  expect(new Uint8Array(c.hmacMd5Hash('what do ya want for nothing?', 'Jefe'))[0] === 0x75);
  expect(c.calculateBcc([1, 2, 4]) === 7 && c.crc32('x') === 0);
  const ct = c.aes128EcbEncrypt(key.map((k) => k * 17), key);
  expect(c.aes128EcbDecrypt(ct, key).join() === key.map((k) => k * 17).join());
  const cbc = c.aes128CbcEncrypt(Array(48).fill(i & 255), key, key);
  expect(c.aes128CbcDecrypt(cbc, key, key).every((b) => b === (i & 255)));
  expect(c.stringRsaDecrypt('AAAA', 'not a key') === null);
  expect(c.md5HashFile('/nonexistent/file') === null);
  if (i % 10 === 0) expect(c.systemWithRes('printf ok', 8) === 'ok');
}
globalThis.failures = failures;
)";

// Registers `count` classes of the host's own in rt, so that on engines with
// per-runtime class ids every runtime numbers commonClass differently. The
// original line's id counter is process-wide and not thread-safe: hosts
// allocate ids one at a time, and before any import starts.
void register_host_classes(JSRuntime *rt, int count) {
  static std::mutex allocating;
  static const JSClassDef host_class = {"HostClass", nullptr, nullptr, nullptr, nullptr};
  std::lock_guard<std::mutex> lock(allocating);
  for (int k = 0; k < count; k++) {
    JSClassID id = 0;
    cc::engine::new_class_id(rt, &id);
    JS_NewClass(rt, id, &host_class);
  }
}

// One thread's work in its own runtime: a context, the module imported, the
// workload run. Returns the number of failed checks, or -1 on an exception.
int run_workload(JSRuntime *rt) {
  JSContext *ctx = JS_NewContext(rt);
  int failures = -1;
  if (js_init_module(ctx, "commonClass")) {
    JSValue r = cc::engine::settle_module_result(
        ctx, JS_Eval(ctx, kWorkload, sizeof kWorkload - 1, "<thread>", JS_EVAL_TYPE_MODULE));
    if (!JS_IsException(r)) {
      JSValue global = JS_GetGlobalObject(ctx);
      JSValue f = JS_GetPropertyStr(ctx, global, "failures");
      JS_ToInt32(ctx, &failures, f);
      JS_FreeValue(ctx, f);
      JS_FreeValue(ctx, global);
    } else {
      JS_FreeValue(ctx, JS_GetException(ctx));
    }
    JS_FreeValue(ctx, r);
  }
  JS_FreeContext(ctx);
  return failures;
}

TEST(Threads, RuntimesOnSeveralThreadsImportAndCallConcurrently) {
  // Under qemu-user the engine cannot run on a second thread at all: a plain
  // C program evaluating "1+1" in a pthread crashes under qemu-arm and hangs
  // under qemu-aarch64. The test runs natively (and under ThreadSanitizer).
  if (std::getenv("COMMONCLASS_EMULATED")) GTEST_SKIP() << "not under user-mode emulation";
  constexpr int kThreads = 4;
  std::vector<int> results(kThreads, -2);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      JSRuntime *rt = JS_NewRuntime();
      register_host_classes(rt, t);
      // Start together, so that the imports (and the class id) race too.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      results[t] = run_workload(rt);
      JS_FreeRuntime(rt);
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(results[t], 0) << "thread " << t;
  EXPECT_NE(commonClass.class_id, 0u);
}

}  // namespace
