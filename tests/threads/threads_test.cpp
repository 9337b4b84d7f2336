// The module in several runtimes on several threads at once, against the
// host stand-in (built with -fsanitize=thread in the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "module/class_record.hpp"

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

// One thread's work: its own runtime and context, the module imported, the
// workload run. Returns the number of failed checks, or -1 on an exception.
int run_runtime() {
  JSRuntime *rt = JS_NewRuntime();
  JSContext *ctx = JS_NewContext(rt);
  int failures = -1;
  if (js_init_module(ctx, "commonClass")) {
    JSValue r = JS_Eval(ctx, kWorkload, sizeof kWorkload - 1, "<thread>", JS_EVAL_TYPE_MODULE);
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
  JS_FreeRuntime(rt);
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
      // Start together, so that the imports (and the class id) race too.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      results[t] = run_runtime();
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(results[t], 0) << "thread " << t;
  EXPECT_NE(commonClass.class_id, 0u);
}

}  // namespace
