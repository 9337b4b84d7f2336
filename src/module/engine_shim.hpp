// The places where the QuickJS engine lines differ, kept in one file for the
// module and its tests: the original line (2021-03-27 to 2025-09-13) and
// quickjs-ng. Everything else in the module is the same source on both.
#pragma once

#include <cstddef>

#include "module/quickjs_api.hpp"

// quickjs-ng announces itself with its version macros.
#ifdef QJS_VERSION_MAJOR
#define CC_QUICKJS_NG 1
#else
#define CC_QUICKJS_NG 0
#endif

namespace cc::engine {

// A new class id in *id if it is 0. quickjs-ng allocates it in rt; the
// original line from one process-wide counter (not thread-safe).
inline JSClassID new_class_id(JSRuntime *rt, JSClassID *id) {
#if CC_QUICKJS_NG
  return JS_NewClassID(rt, id);
#else
  (void)rt;
  return JS_NewClassID(id);
#endif
}

// The class id of commonClass in rt, allocated on the first call for it and
// recorded in *record the first time any id is allocated. The original line
// has one process-wide counter, so one id serves every runtime; quickjs-ng
// counts per runtime, so each runtime gets an id of its own (forgotten when
// the runtime is freed). 0 when the id cannot be recorded (out of memory).
JSClassID class_id(JSRuntime *rt, JSClassID *record);
// The id class_id gave for rt, without allocating; 0 if it gave none.
JSClassID find_class_id(JSRuntime *rt);

// The answer of JS_GetException when nothing is pending: JS_NULL on older
// engines, JS_UNINITIALIZED from 2025-04-26 on and in quickjs-ng.
inline bool is_no_exception(JSValueConst v) { return JS_IsNull(v) || JS_IsUninitialized(v); }

// 1 when v is an Array (the original line also sees through a Proxy of one),
// 0 when not, -1 with an exception pending (a revoked Proxy).
inline int is_array(JSContext *ctx, JSValueConst v) {
#if CC_QUICKJS_NG
  (void)ctx;
  return JS_IsArray(v) ? 1 : 0;
#else
  return JS_IsArray(ctx, v);
#endif
}

// Whether v is an ArrayBuffer (not a SharedArrayBuffer), told without the
// TypeError that JS_GetArrayBuffer throws for anything else: making that
// error costs more than a small method call. False when it cannot be told.
bool is_array_buffer(JSContext *ctx, JSValueConst v);

// Sets *length to the bytes typed array v views now. JS_GetTypedArrayBuffer
// gives that on the original line; quickjs-ng gives the length the view had
// when it was made, which a view that follows a resizable buffer outgrows or
// outlives, so its byteLength accessor is asked there. false with an
// exception pending.
bool typed_array_byte_length(JSContext *ctx, JSValueConst v, size_t *length);

// quickjs-ng 0.16 has immutable ArrayBuffers (transferToImmutable): their
// bytes must never be written.
#if CC_QUICKJS_NG && (QJS_VERSION_MAJOR > 0 || QJS_VERSION_MINOR >= 16)
inline bool is_immutable_array_buffer(JSValueConst buffer) {
  return JS_IsImmutableArrayBuffer(buffer) == 1;
}
#else
inline bool is_immutable_array_buffer(JSValueConst) { return false; }
#endif

// Takes what JS_Eval returned for a module. Engines that evaluate modules
// asynchronously (2024-01-13 on, quickjs-ng) return a promise: its jobs are
// run, and a rejection becomes the pending exception and JS_EXCEPTION, as
// older engines report a module that throws.
inline JSValue settle_module_result(JSContext *ctx, JSValue result) {
#ifdef JS_EVAL_FLAG_ASYNC
  if (JS_IsException(result)) return result;
  JSContext *job_ctx = nullptr;
  while (JS_ExecutePendingJob(JS_GetRuntime(ctx), &job_ctx) > 0) {
  }
  if (JS_PromiseState(ctx, result) == JS_PROMISE_REJECTED) {
    JSValue reason = JS_PromiseResult(ctx, result);
    JS_FreeValue(ctx, result);
    return JS_Throw(ctx, reason);
  }
#else
  (void)ctx;
#endif
  return result;
}

}  // namespace cc::engine
