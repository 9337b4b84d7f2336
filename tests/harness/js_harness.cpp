/*
 * Runs test scripts in a QuickJS runtime whose allocations are counted, and turns exceptions and
 * leaks into test failures. SetUp builds the runtime, context and module; js() and run() go
 * through eval_module, run_script evaluates directly, and all three end in check_result. js() gets
 * its answer out of the module through two globals, which take_global_json reads and deletes.
 * TearDown frees the context before the runtime and only then compares the allocation count.
 */
#include "js_harness.hpp"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "alloc_hooks.hpp"
#include "engine_alloc.hpp"
#include "module/class_record.hpp"
#include "module/engine_shim.hpp"

namespace {

// Helpers every test module can use.
constexpr char kPrelude[] =
    "import { commonClass } from 'commonClass';\n"
    "const c = new commonClass();\n"
    "const bytes = (ab) => Array.from(new Uint8Array(ab));\n"
    "const ab = (arr) => new Uint8Array(arr).buffer;\n"
    "const kind = (v) => Object.prototype.toString.call(v).slice(8, -1);\n"
    "const fresh = () => new commonClass();\n";

// Counts live allocations in the size_t the runtime's opaque points to.
struct CountingHooks {
  static void *alloc(void *opaque, size_t size) {
    // A null result is not counted, so the count covers real blocks only.
    if (size == 0) return nullptr;
    void *p = std::malloc(size);
    if (p) ++*static_cast<size_t *>(opaque);
    return p;
  }
  static void release(void *opaque, void *p) {
    --*static_cast<size_t *>(opaque);
    std::free(p);
  }
  // A block that moves or changes size is still one allocation, so the count stays as it is.
  static void *resize(void * /*opaque*/, void *p, size_t size) { return std::realloc(p, size); }
  static size_t usable(const void *p) { return malloc_usable_size(const_cast<void *>(p)); }
};

const JSMallocFunctions kCountingMalloc = test_support::MallocFunctions<CountingHooks>::get();

std::string exception_text(JSContext *ctx) {
  // Takes the exception off the context, so none is pending afterwards; the value is then owned
  // here and must be freed.
  JSValue ex = JS_GetException(ctx);
  std::string text;
  const char *s = JS_ToCString(ctx, ex);
  text = s ? s : "<exception that cannot be converted>";
  JS_FreeCString(ctx, s);
  // A thrown primitive, as in throw 5, has no stack and gives its text alone.
  if (JS_IsObject(ex)) {
    JSValue stack = JS_GetPropertyStr(ctx, ex, "stack");
    if (!JS_IsUndefined(stack)) {
      const char *st = JS_ToCString(ctx, stack);
      if (st && *st) text += std::string("\n") + st;
      JS_FreeCString(ctx, st);
    }
    JS_FreeValue(ctx, stack);
  }
  JS_FreeValue(ctx, ex);
  return text;
}

// detach(buffer): detaches an ArrayBuffer, which scripts of the older
// engines cannot do themselves.
JSValue detach(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  if (argc > 0) JS_DetachArrayBuffer(ctx, argv[0]);
  return JS_UNDEFINED;
}

}  // namespace

void JsTest::SetUp() {
  // Clears what an earlier test may have left, before the new runtime makes its first allocation.
  fake::reset();
  alloc_hooks::reset();
  rt_ = JS_NewRuntime2(&kCountingMalloc, &counter_.live);
  ASSERT_NE(rt_, nullptr);
  ctx_ = JS_NewContext(rt_);
  ASSERT_NE(ctx_, nullptr);
  ASSERT_NE(js_init_module(ctx_, "commonClass"), nullptr);
  JSValue global = JS_GetGlobalObject(ctx_);
  // JS_SetPropertyStr takes over the function value, so only the global object is freed here.
  JS_SetPropertyStr(ctx_, global, "detach", JS_NewCFunction(ctx_, detach, "detach", 1));
  JS_FreeValue(ctx_, global);
}

void JsTest::TearDown() {
  fake::reset();
  alloc_hooks::reset();
  // SetUp stops at its first failed assertion, so there may be no runtime to take down.
  if (!rt_) return;
  JS_FreeContext(ctx_);
  ctx_ = nullptr;
  // Collects reference cycles that the context kept reachable; objects still counted after this
  // are held by a missing release.
  JS_RunGC(rt_);
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(rt_, &usage);
  if (usage.obj_count != 0) {
    // Freeing a runtime that still holds objects aborts the process; leave
    // it allocated and report the leak as this test's failure.
    ADD_FAILURE() << "runtime still holds " << usage.obj_count << " objects at the end of the test";
    rt_ = nullptr;
    return;
  }
  JS_FreeRuntime(rt_);
  rt_ = nullptr;
  // The runtime's own memory comes from the counting allocator too, so zero can be expected only
  // after JS_FreeRuntime.
  EXPECT_EQ(counter_.live, 0u)
      << "allocations not released (a missing JS_FreeValue/JS_FreeCString)";
}

bool JsTest::eval_module(const std::string &source, std::string *error) {
  std::string name = "<test-" + std::to_string(++module_seq_) + ">";
  std::string text = std::string(kPrelude) + source;
  return check_result(
      cc::engine::settle_module_result(
          ctx_, JS_Eval(ctx_, text.c_str(), text.size(), name.c_str(), JS_EVAL_TYPE_MODULE)),
      error);
}

// Takes ownership of r and frees it on success; error is written only when the result is false.
bool JsTest::check_result(JSValue r, std::string *error) {
  if (JS_IsException(r)) {
    *error = exception_text(ctx_);
    return false;
  }
  JS_FreeValue(ctx_, r);
  // A handler must never leave an exception pending behind a normal result.
  JSValue stale = JS_GetException(ctx_);
  bool clean = cc::engine::is_no_exception(stale);
  JS_FreeValue(ctx_, stale);
  if (!clean) {
    *error = "an exception was left pending behind a normal result";
    return false;
  }
  return true;
}

std::string JsTest::take_global_json(const char *name) {
  JSValue global = JS_GetGlobalObject(ctx_);
  JSValue v = JS_GetPropertyStr(ctx_, global, name);
  JSValue json = JS_JSONStringify(ctx_, v, JS_UNDEFINED, JS_UNDEFINED);
  std::string out;
  // Stringify can throw, on a cycle or a BigInt for instance; exception_text then also clears the
  // exception.
  if (JS_IsException(json)) {
    out = "json failed: " + exception_text(ctx_);
  } else if (JS_IsUndefined(json)) {
    out = "undefined";
  } else {
    const char *s = JS_ToCString(ctx_, json);
    out = s ? s : "";
    JS_FreeCString(ctx_, s);
  }
  JS_FreeValue(ctx_, json);
  JS_FreeValue(ctx_, v);
  JSAtom atom = JS_NewAtom(ctx_, name);
  // Without the deletion, an __e left by one js() call would make the next successful call look
  // like a throw.
  JS_DeleteProperty(ctx_, global, atom, 0);
  JS_FreeAtom(ctx_, atom);
  JS_FreeValue(ctx_, global);
  return out;
}

std::string JsTest::js(const std::string &expr) {
  std::string error;
  if (!eval_module("try { globalThis.__r = (" + expr +
                       "); }\n"
                       "catch (e) { globalThis.__e = 'throws: ' + e; }\n",
                   &error))
    return "error: " + error;
  // Both globals are taken even after a throw, so that neither outlives this call.
  std::string thrown = take_global_json("__e");
  std::string result = take_global_json("__r");
  // The text is a JSON string, so its outer quotes are cut: "throws: 5" has 11 characters with
  // them, and substr(1, 9) leaves throws: 5. Quotes inside the message stay escaped.
  if (thrown != "undefined") return thrown.substr(1, thrown.size() - 2);
  return result;
}

void JsTest::run(const std::string &statements) {
  std::string error;
  if (!eval_module(statements, &error)) ADD_FAILURE() << error;
}

void JsTest::run_script(const std::string &statements) {
  std::string error;
  // Global code gets no prelude, so c and the other helpers are not defined here.
  JSValue r =
      JS_Eval(ctx_, statements.c_str(), statements.size(), "<test-script>", JS_EVAL_TYPE_GLOBAL);
  if (!check_result(r, &error)) ADD_FAILURE() << error;
}
