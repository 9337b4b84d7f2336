// The places where the QuickJS engine lines differ, kept in one file for the
// module and its tests: the original line (2021-03-27 to 2025-09-13) and
// quickjs-ng. Everything else in the module is the same source on both.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The class ids the module uses in a runtime: commonClass itself, and a
// class without instances whose per-context prototype slot holds what the
// module keeps for a context (unreachable from scripts).
struct ClassIds {
  JSClassID instance = 0;
  JSClassID context_slot = 0;
};

// The ids in rt, allocated on the first call for it; the commonClass id is
// recorded in *record the first time any is allocated. The original line has
// one process-wide counter, so one pair serves every runtime; quickjs-ng
// counts per runtime, so each runtime gets a pair of its own (forgotten when
// the runtime is freed). Zeros when they cannot be recorded (out of memory).
ClassIds class_ids(JSRuntime *rt, JSClassID *record);
// The ids class_ids gave for rt, without allocating; zeros if it gave none.
ClassIds find_class_ids(JSRuntime *rt);

// A value kept for a context where scripts cannot reach it: the prototype
// slot of the context-slot class. set_context_slot takes v over (and frees
// it when it cannot be kept: false); get_context_slot gives a new reference,
// or undefined in a context of a runtime that never imported the module.
bool set_context_slot(JSContext *ctx, JSValue v);
JSValue get_context_slot(JSContext *ctx);

// Whether this header's JS_DupValue and JS_FreeValue are inline, changing
// reference counts in the module's own code; quickjs-ng's header counts
// through the engine's exported functions.
inline constexpr bool header_counts_references = !CC_QUICKJS_NG;

// Where this header's inline JS_DupValue and JS_FreeValue keep the reference
// count of the value at ptr: at the object's address in the original line's
// releases, in the word in front of it where the header places it with
// __js_rc (the line's development head). nullptr where the header does not
// count references itself.
#if !CC_QUICKJS_NG
namespace detail {
template <class P>
auto ref_count_address(P ptr, int) -> decltype(&__js_rc(ptr)->ref_count) {
  return &__js_rc(ptr)->ref_count;
}
template <class P>
int *ref_count_address(P ptr, long) {
  return &static_cast<JSRefCountHeader *>(ptr)->ref_count;
}
}  // namespace detail
#endif

inline const void *ref_count_address(void *ptr) {
#if CC_QUICKJS_NG
  (void)ptr;
  return nullptr;
#else
  return detail::ref_count_address<void *>(ptr, 0);
#endif
}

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

// Some engine facilities exist in some headers only. Each pair of overloads
// below calls the engine's function where its header declares it (the first
// overload, preferred through its int parameter) and falls back otherwise:
// the value's type is a template parameter, so a call to an undeclared
// function only removes that overload.
namespace detail {

template <class V>
auto is_big_int(JSContext *ctx, V v, int) -> decltype(JS_IsBigInt(ctx, v)) {
  return JS_IsBigInt(ctx, v);
}
template <class V>
auto is_big_int(JSContext *, V v, long) -> decltype(JS_IsBigInt(v)) {
  return JS_IsBigInt(v);
}

template <class V>
auto is_immutable_array_buffer(V v, int) -> decltype(JS_IsImmutableArrayBuffer(v)) {
  return JS_IsImmutableArrayBuffer(v);
}
template <class V>
int is_immutable_array_buffer(V, long) {
  return 0;
}

template <class V>
auto is_array_buffer(V v, int) -> decltype(JS_IsArrayBuffer(v), 0) {
  return JS_IsArrayBuffer(v) ? 1 : 0;
}
template <class V>
int is_array_buffer(V, long) {
  return -1;
}

template <class V>
auto is_typed_array(V v, int) -> decltype(JS_GetTypedArrayType(v), 0) {
  return JS_GetTypedArrayType(v) >= 0 ? 1 : 0;
}
template <class V>
int is_typed_array(V, long) {
  return -1;
}

template <class V>
auto is_data_view(V v, int) -> decltype(JS_IsDataView(v), 0) {
  return JS_IsDataView(v) ? 1 : 0;
}
template <class V>
int is_data_view(V, long) {
  return -1;
}

}  // namespace detail

// Whether v is a BigInt (quickjs-ng 0.16 dropped the context parameter).
inline bool is_big_int(JSContext *ctx, JSValueConst v) {
  return detail::is_big_int<JSValueConst>(ctx, v, 0);
}

// Whether v is an immutable ArrayBuffer (quickjs-ng 0.16's
// transferToImmutable), whose bytes must never be written.
inline bool is_immutable_array_buffer(JSValueConst buffer) {
  return detail::is_immutable_array_buffer<JSValueConst>(buffer, 0) == 1;
}

// Whether v is an ArrayBuffer (not a SharedArrayBuffer), told without the
// TypeError that JS_GetArrayBuffer throws for anything else: making that
// error costs more than a small method call. False when it cannot be told.
bool is_array_buffer(JSContext *ctx, JSValueConst v);

// 1 when v is a typed array (even one whose buffer is detached or too short
// for it), 0 when not, -1 when the engine has no way to tell without a
// thrown TypeError.
inline int is_typed_array(JSValueConst v) { return detail::is_typed_array<JSValueConst>(v, 0); }
// The same for DataViews.
inline int is_data_view(JSValueConst v) { return detail::is_data_view<JSValueConst>(v, 0); }

// A new fixed-length ArrayBuffer of the len bytes at buf, which it takes
// over: buf came from js_malloc_rt on ctx's runtime, and the engine frees it
// with js_free_rt when the buffer goes (a transfer to another length
// resizes it with js_realloc_rt, or copies it and frees it so, depending on
// the engine). JS_EXCEPTION, with the engine's error
// pending, when it cannot be made: buf is then still the caller's. quickjs-ng
// 0.16 takes a reallocation function where older headers take a free function.
JSValue new_array_buffer_adopting(JSContext *ctx, uint8_t *buf, size_t len);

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
