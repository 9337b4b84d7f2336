// The module in several runtimes on several threads at once, against the
// host stand-in (built with -fsanitize=thread in the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commonclass/aes128.h"
#include "module/class_record.hpp"
#include "module/engine_shim.hpp"

namespace {

// Every method but the two PKCS#7 ones, which have a test of their own below.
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

// The PKCS#7 methods with a key per thread. Each thread's runtime gets its
// key, its messages and their ciphertexts (made beforehand on this thread by
// the engine's native routines), then all threads run the round trips at the
// same time. A key schedule shared between calls gives wrong ciphertexts and
// plaintexts here (and a data race under ThreadSanitizer).
constexpr char kPkcs7Setup[] = R"(
import { commonClass } from 'commonClass';
const c = new commonClass();
const same = (a, b) => {
  const x = new Uint8Array(a), y = new Uint8Array(b);
  if (x.length !== y.length) return false;
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
};
globalThis.roundTrips = (rounds) => {
  let wrong = 0, checks = 0;
  for (let r = 0; r < rounds; r++) {
    for (let i = 0; i < messages.length; i++) {
      const ct = c.aes128Pkcs7PaddingEncode(messages[i], key);
      if (!same(ct, ciphertexts[i])) wrong++;
      if (!same(c.aes128Pkcs7PaddingDecode(ct, key), messages[i])) wrong++;
      checks += 2;
    }
  }
  globalThis.wrong = wrong;
  globalThis.checks = checks;
};
)";

using Bytes = std::vector<uint8_t>;

struct Pkcs7Case {
  Bytes key;
  std::vector<Bytes> messages, ciphertexts;
};

// A key of thread t, messages of 0..4096 bytes, and their ciphertexts by
// AES_Init, AES_add_pkcs7Padding and AES_Encrypt (checked against OpenSSL in
// tests/aes).
Pkcs7Case make_pkcs7_case(int t) {
  Pkcs7Case c;
  for (int i = 0; i < 16; i++) c.key.push_back(static_cast<uint8_t>(0x11 * t + 7 * i + 1));
  AES_Init(c.key.data());
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u, 255u, 1000u, 4096u}) {
    Bytes m(n);
    for (size_t i = 0; i < n; i++) m[i] = static_cast<uint8_t>(t * 31 + i * 13 + n);
    Bytes ct(m);
    ct.resize((n / 16 + 1) * 16);
    int32_t len = AES_add_pkcs7Padding(ct.data(), static_cast<uint32_t>(n));
    AES_Encrypt(ct.data(), ct.data(), static_cast<uint32_t>(len), nullptr);
    c.messages.push_back(m);
    c.ciphertexts.push_back(ct);
  }
  return c;
}

JSValue array_of_buffers(JSContext *ctx, const std::vector<Bytes> &items) {
  JSValue array = JS_NewArray(ctx);
  for (size_t i = 0; i < items.size(); i++)
    JS_SetPropertyUint32(ctx, array, static_cast<uint32_t>(i),
                         JS_NewArrayBufferCopy(ctx, items[i].data(), items[i].size()));
  return array;
}

int32_t global_int(JSContext *ctx, const char *name) {
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue v = JS_GetPropertyStr(ctx, global, name);
  int32_t n = -1;
  if (JS_IsNumber(v)) JS_ToInt32(ctx, &n, v);
  JS_FreeValue(ctx, v);
  JS_FreeValue(ctx, global);
  return n;
}

// Evaluates source (a module when `module`); false when it throws.
bool eval(JSContext *ctx, const char *source, bool module) {
  JSValue r = JS_Eval(ctx, source, std::strlen(source), "<thread>",
                      module ? JS_EVAL_TYPE_MODULE : JS_EVAL_TYPE_GLOBAL);
  if (module) r = cc::engine::settle_module_result(ctx, r);
  bool ok = !JS_IsException(r);
  if (!ok) JS_FreeValue(ctx, JS_GetException(ctx));
  JS_FreeValue(ctx, r);
  return ok;
}

TEST(Threads, Pkcs7MethodsWithAKeyPerThreadGiveTheSingleThreadedResults) {
  if (std::getenv("COMMONCLASS_EMULATED")) GTEST_SKIP() << "not under user-mode emulation";
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::vector<Pkcs7Case> cases;
  for (int t = 0; t < kThreads; t++) cases.push_back(make_pkcs7_case(t));
  ASSERT_NE(cases[0].ciphertexts[1], cases[1].ciphertexts[1]) << "the threads' keys differ";

  struct Result {
    bool ran = false;
    int32_t wrong = -1, checks = -1;
  };
  std::vector<Result> results(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      JSRuntime *rt = JS_NewRuntime();
      JSContext *ctx = JS_NewContext(rt);
      bool ok = js_init_module(ctx, "commonClass") != nullptr;
      if (ok) {
        JSValue global = JS_GetGlobalObject(ctx);
        JS_SetPropertyStr(ctx, global, "key",
                          JS_NewArrayBufferCopy(ctx, cases[t].key.data(), cases[t].key.size()));
        JS_SetPropertyStr(ctx, global, "messages", array_of_buffers(ctx, cases[t].messages));
        JS_SetPropertyStr(ctx, global, "ciphertexts", array_of_buffers(ctx, cases[t].ciphertexts));
        JS_FreeValue(ctx, global);
        ok = eval(ctx, kPkcs7Setup, true);
      }
      // Every thread ciphers at the same time, whether its setup worked or not.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      if (ok && eval(ctx, ("roundTrips(" + std::to_string(kRounds) + ")").c_str(), false))
        results[t] = {true, global_int(ctx, "wrong"), global_int(ctx, "checks")};
      JS_FreeContext(ctx);
      JS_FreeRuntime(rt);
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; t++) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_TRUE(results[t].ran) << "the setup or the round trips threw";
    EXPECT_EQ(results[t].wrong, 0);
    EXPECT_EQ(results[t].checks, static_cast<int32_t>(2 * kRounds * cases[t].messages.size()));
  }
}

}  // namespace
