// Class ids on each engine line (engine_shim.hpp).
#include "module/engine_shim.hpp"

#include <atomic>
#include <cstdlib>

namespace cc::engine {
namespace {

// Hosts may import the module on several threads at once, and the original
// line's id counter is not thread-safe; every id allocation and table access
// is under this lock.
class SpinLock {
 public:
  SpinLock() {
    while (busy_.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpinLock() { busy_.clear(std::memory_order_release); }
  SpinLock(const SpinLock &) = delete;
  SpinLock &operator=(const SpinLock &) = delete;

 private:
  static std::atomic_flag busy_;
};
std::atomic_flag SpinLock::busy_ = ATOMIC_FLAG_INIT;

}  // namespace

#if CC_QUICKJS_NG

namespace {

// The ids of the live runtimes that imported the module. Runtimes are few;
// a list keeps the lookup simple.
struct RuntimeId {
  JSRuntime *rt;
  JSClassID id;
  RuntimeId *next;
};
RuntimeId *g_ids = nullptr;

RuntimeId *find_locked(JSRuntime *rt) {
  for (RuntimeId *e = g_ids; e; e = e->next)
    if (e->rt == rt) return e;
  return nullptr;
}

// Runs when rt is freed, so that a later runtime at the same address never
// inherits its id.
void forget_runtime(JSRuntime *rt, void * /*arg*/) {
  SpinLock lock;
  for (RuntimeId **link = &g_ids; *link; link = &(*link)->next) {
    if ((*link)->rt == rt) {
      RuntimeId *dead = *link;
      *link = dead->next;
      std::free(dead);
      return;
    }
  }
}

}  // namespace

JSClassID class_id(JSRuntime *rt, JSClassID *record) {
  {
    SpinLock lock;
    if (RuntimeId *e = find_locked(rt)) return e->id;
  }
  // Only this runtime's thread imports into it, so no other call allocates
  // for rt in between.
  auto *e = static_cast<RuntimeId *>(std::malloc(sizeof(RuntimeId)));
  if (!e) return 0;
  if (JS_AddRuntimeFinalizer(rt, forget_runtime, nullptr) < 0) {
    std::free(e);
    return 0;
  }
  JSClassID id = 0;
  new_class_id(rt, &id);
  SpinLock lock;
  *e = RuntimeId{rt, id, g_ids};
  g_ids = e;
  if (*record == 0) *record = id;
  return id;
}

JSClassID find_class_id(JSRuntime *rt) {
  SpinLock lock;
  RuntimeId *e = find_locked(rt);
  return e ? e->id : 0;
}

#else

namespace {
std::atomic<JSClassID> g_id{0};
}

JSClassID class_id(JSRuntime * /*rt*/, JSClassID *record) {
  JSClassID id = g_id.load(std::memory_order_acquire);
  if (id) return id;
  SpinLock lock;
  id = g_id.load(std::memory_order_relaxed);
  if (!id) {
    new_class_id(nullptr, record);
    id = *record;
    g_id.store(id, std::memory_order_release);
  }
  return id;
}

JSClassID find_class_id(JSRuntime * /*rt*/) { return g_id.load(std::memory_order_acquire); }

#endif

#if CC_QUICKJS_NG

bool is_array_buffer(JSContext *, JSValueConst v) { return JS_IsArrayBuffer(v); }

bool typed_array_byte_length(JSContext *ctx, JSValueConst v, size_t *length) {
  JSValue n = JS_GetPropertyStr(ctx, v, "byteLength");
  if (JS_IsException(n)) return false;
  uint64_t bytes = 0;
  int rc = JS_ToIndex(ctx, &bytes, n);
  JS_FreeValue(ctx, n);
  if (rc != 0) return false;
  *length = static_cast<size_t>(bytes);
  return true;
}

#else

namespace {

// The id of the engine's ArrayBuffer class. Built-in classes have the same id
// in every runtime of an engine build; this one is found once, as the id
// under which JS_GetOpaque answers for a fresh ArrayBuffer (and only that one).
std::atomic<JSClassID> array_buffer_id{0};

JSClassID find_array_buffer_id(JSContext *ctx) {
  static const uint8_t kByte = 0;
  JSValue probe = JS_NewArrayBufferCopy(ctx, &kByte, 1);
  if (JS_IsException(probe)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return 0;
  }
  JSClassID found = 0;
  for (JSClassID id = 1; id < 256 && !found; id++) {
    if (JS_GetOpaque(probe, id)) found = id;
  }
  JS_FreeValue(ctx, probe);
  return found;
}

}  // namespace

bool typed_array_byte_length(JSContext *, JSValueConst, size_t *) { return true; }

bool is_array_buffer(JSContext *ctx, JSValueConst v) {
  JSClassID id = array_buffer_id.load(std::memory_order_relaxed);
  if (id == 0) {
    id = find_array_buffer_id(ctx);
    if (id == 0) return false;
    array_buffer_id.store(id, std::memory_order_relaxed);
  }
  return JS_GetOpaque(v, id) != nullptr;
}

#endif

}  // namespace cc::engine
