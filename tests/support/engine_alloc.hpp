// The engine's allocator callbacks made from plain allocation hooks, for
// tests and fuzz targets that count, fail or inspect the engine's
// allocations, and the few other engine differences their own code meets.
// Both engine lines' interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/engine_shim.hpp"

namespace test_support {

// Plain allocation hooks made into the engine's allocator callbacks. H has
//   static void *alloc(void *opaque, size_t size);
//   static void release(void *opaque, void *p);
//   static void *resize(void *opaque, void *p, size_t size);  // p, size != 0
//   static size_t usable(const void *p);
// The original line hands callbacks its JSMallocState, whose counts and
// limit they keep (JS_SetMemoryLimit and JS_ComputeMemoryUsage read them);
// quickjs-ng hands them the opaque pointer and keeps the counts itself.
template <class H>
struct MallocFunctions {
#if CC_QUICKJS_NG
  static void *on_calloc(void *opaque, size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) return nullptr;
    void *p = H::alloc(opaque, count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
  }
  static void *on_malloc(void *opaque, size_t size) { return H::alloc(opaque, size); }
  static void on_free(void *opaque, void *p) {
    if (p) H::release(opaque, p);
  }
  static void *on_realloc(void *opaque, void *p, size_t size) {
    if (!p) return H::alloc(opaque, size);
    if (size == 0) {
      H::release(opaque, p);
      return nullptr;
    }
    return H::resize(opaque, p, size);
  }
#else
  static void *on_malloc(JSMallocState *s, size_t size) {
    if (s->malloc_size + size > s->malloc_limit) return nullptr;
    void *p = H::alloc(s->opaque, size);
    if (p) {
      s->malloc_count++;
      s->malloc_size += H::usable(p);
    }
    return p;
  }
  static void on_free(JSMallocState *s, void *p) {
    if (!p) return;
    s->malloc_count--;
    s->malloc_size -= H::usable(p);
    H::release(s->opaque, p);
  }
  static void *on_realloc(JSMallocState *s, void *p, size_t size) {
    if (!p) return size ? on_malloc(s, size) : nullptr;
    if (size == 0) {
      on_free(s, p);
      return nullptr;
    }
    const size_t old = H::usable(p);
    if (s->malloc_size + size - old > s->malloc_limit) return nullptr;
    void *q = H::resize(s->opaque, p, size);
    if (q) s->malloc_size += H::usable(q) - old;
    return q;
  }
#endif
  static JSMallocFunctions get() {
    JSMallocFunctions f{};
#if CC_QUICKJS_NG
    f.js_calloc = on_calloc;
#endif
    f.js_malloc = on_malloc;
    f.js_free = on_free;
    f.js_realloc = on_realloc;
    f.js_malloc_usable_size = H::usable;
    return f;
  }
};

// Allocations the engine holds in rt now, one per allocation it makes for
// itself, given `counted`, the allocations the callbacks hold. The original
// line counts nothing itself, so that is the callbacks' count (on an engine
// with a small-block pool, the master snapshot, its pages and large blocks).
// quickjs-ng counts below its small-block pool (0.16 serves small blocks from
// 4 KiB pages it takes from the callbacks); JS_ComputeMemoryUsage reads that
// count but walks every object of the runtime: once per input, not more.
inline size_t engine_allocations(JSRuntime *rt, size_t counted) {
#if CC_QUICKJS_NG
  (void)counted;
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(rt, &usage);
  return static_cast<size_t>(usage.malloc_count);
#else
  (void)rt;
  return counted;
#endif
}

// A number value holding d as a float64, whatever d is. The original line's
// JS_NewFloat64 converts d to int32_t first (undefined for NaN, infinities
// and |d| >= 2^31); its __JS_NewFloat64 takes the context, quickjs-ng's not.
inline JSValue new_float64(JSContext *ctx, double d) {
#if CC_QUICKJS_NG
  (void)ctx;
  return __JS_NewFloat64(d);
#else
  return __JS_NewFloat64(ctx, d);
#endif
}

}  // namespace test_support
