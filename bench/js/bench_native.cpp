// Native reference points for the method-layer benchmarks (bench/js): a call
// that does nothing, a byte-array read through the module's own conversion
// (cc::to_byte_array, compiled from src/module/convert.cpp with the module's
// flags), the device library's MD5 alone, a monotonic clock and the
// runtime's memory figures. Built only for benchmarks; like the module, it
// links no engine code and takes the engine's symbols from the qjs that
// loads it.
#include <cstdint>
#include <ctime>

#include "commonclass/qelt_device.h"
#include "module/convert.hpp"

namespace {

// The cost of a call from a script into native code and back.
JSValue noop(JSContext *, JSValueConst, int, JSValueConst *) { return JS_UNDEFINED; }

// Reads the argument exactly as md5Hash reads its data, and answers the count.
JSValue read_bytes(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  cc::ByteArray bytes;
  if (!cc::to_byte_array(ctx, cc::arg(argc, argv, 0), bytes)) return JS_EXCEPTION;
  return JS_NewInt64(ctx, static_cast<int64_t>(bytes.size));
}

// The MD5 that md5Hash computes, over an ArrayBuffer's bytes (no element
// conversion, no result Array): what md5Hash costs beyond marshalling.
JSValue md5_bytes(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  size_t size = 0;
  uint8_t *data = JS_GetArrayBuffer(ctx, &size, cc::arg(argc, argv, 0));
  if (!data) return JS_EXCEPTION;
  uint8_t digest[17] = {0};
  return JS_NewInt32(ctx, qelt_md5_hash(data, static_cast<int32_t>(size), digest));
}

// Nanoseconds of CLOCK_MONOTONIC: qjs 2021-03-27 has only Date.now() (ms).
JSValue now_ns(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return JS_NewFloat64(ctx, static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec));
}

// The runtime's allocation figures (JS_ComputeMemoryUsage): the engine's
// std module of this release has no call that reports them.
JSValue memory_usage(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  JSMemoryUsage s{};
  JS_ComputeMemoryUsage(JS_GetRuntime(ctx), &s);
  cc::Value obj(ctx, JS_NewObject(ctx));
  if (obj.is_exception()) return JS_EXCEPTION;
  const struct {
    const char *name;
    int64_t value;
  } fields[] = {
      {"mallocSize", s.malloc_size},
      {"mallocCount", s.malloc_count},
      {"memoryUsedSize", s.memory_used_size},
      {"objCount", s.obj_count},
      {"arrayCount", s.array_count},
      {"strCount", s.str_count},
      {"atomCount", s.atom_count},
      {"binaryObjectCount", s.binary_object_count},
  };
  for (const auto &f : fields)
    if (JS_SetPropertyStr(ctx, obj.get(), f.name, JS_NewInt64(ctx, f.value)) < 0)
      return JS_EXCEPTION;
  return obj.release();
}

constexpr JSCFunctionListEntry function(const char *name, uint8_t length, JSCFunction *fn) {
  return JSCFunctionListEntry{name,
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE,
                              JS_DEF_CFUNC,
                              0,
                              {{length, JS_CFUNC_generic, {fn}}}};
}

constexpr JSCFunctionListEntry kFunctions[] = {
    function("noop", 0, noop),
    function("readBytes", 1, read_bytes),
    function("md5Bytes", 1, md5_bytes),
    function("nowNs", 0, now_ns),
    function("memoryUsage", 0, memory_usage),
};
constexpr int kCount = static_cast<int>(sizeof(kFunctions) / sizeof(kFunctions[0]));

int init(JSContext *ctx, JSModuleDef *m) {
  return JS_SetModuleExportList(ctx, m, kFunctions, kCount);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) JSModuleDef *js_init_module(JSContext *ctx,
                                                                              const char *name) {
  JSModuleDef *m = JS_NewCModule(ctx, name, init);
  if (!m) return nullptr;
  if (JS_AddModuleExportList(ctx, m, kFunctions, kCount) < 0) return nullptr;
  return m;
}
