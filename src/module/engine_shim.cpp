// Class ids on each engine line, and telling an ArrayBuffer (engine_shim.hpp).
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
struct RuntimeIds {
  JSRuntime *rt;
  ClassIds ids;
  RuntimeIds *next;
};
RuntimeIds *g_ids = nullptr;

RuntimeIds *find_locked(JSRuntime *rt) {
  for (RuntimeIds *e = g_ids; e; e = e->next)
    if (e->rt == rt) return e;
  return nullptr;
}

// Runs when rt is freed, so that a later runtime at the same address never
// inherits its ids.
void forget_runtime(JSRuntime *rt, void * /*arg*/) {
  SpinLock lock;
  for (RuntimeIds **link = &g_ids; *link; link = &(*link)->next) {
    if ((*link)->rt == rt) {
      RuntimeIds *dead = *link;
      *link = dead->next;
      std::free(dead);
      return;
    }
  }
}

}  // namespace

ClassIds class_ids(JSRuntime *rt, JSClassID *record) {
  {
    SpinLock lock;
    if (RuntimeIds *e = find_locked(rt)) return e->ids;
  }
  // Only this runtime's thread imports into it, so no other call allocates
  // for rt in between.
  auto *e = static_cast<RuntimeIds *>(std::malloc(sizeof(RuntimeIds)));
  if (!e) return {};
  if (JS_AddRuntimeFinalizer(rt, forget_runtime, nullptr) < 0) {
    std::free(e);
    return {};
  }
  ClassIds ids;
  new_class_id(rt, &ids.instance);
  new_class_id(rt, &ids.context_slot);
  SpinLock lock;
  *e = RuntimeIds{rt, ids, g_ids};
  g_ids = e;
  if (*record == 0) *record = ids.instance;
  return ids;
}

ClassIds find_class_ids(JSRuntime *rt) {
  SpinLock lock;
  RuntimeIds *e = find_locked(rt);
  return e ? e->ids : ClassIds{};
}

#else

namespace {
// Set once, context_slot before instance: a reader that sees the instance id
// sees the other too.
std::atomic<JSClassID> g_instance{0};
std::atomic<JSClassID> g_context_slot{0};
}  // namespace

ClassIds find_class_ids(JSRuntime * /*rt*/) {
  ClassIds ids;
  ids.instance = g_instance.load(std::memory_order_acquire);
  ids.context_slot = g_context_slot.load(std::memory_order_relaxed);
  return ids;
}

ClassIds class_ids(JSRuntime *rt, JSClassID *record) {
  ClassIds ids = find_class_ids(rt);
  if (ids.instance) return ids;
  SpinLock lock;
  ids = find_class_ids(rt);
  if (!ids.instance) {
    new_class_id(nullptr, record);
    new_class_id(nullptr, &ids.context_slot);
    ids.instance = *record;
    g_context_slot.store(ids.context_slot, std::memory_order_relaxed);
    g_instance.store(ids.instance, std::memory_order_release);
  }
  return ids;
}

#endif

bool set_context_slot(JSContext *ctx, JSValue v) {
  static const JSClassDef kSlotClass = {"commonClass context slot", nullptr, nullptr, nullptr,
                                        nullptr};
  JSRuntime *rt = JS_GetRuntime(ctx);
  const JSClassID id = find_class_ids(rt).context_slot;
  if (id == 0 || (!JS_IsRegisteredClass(rt, id) && JS_NewClass(rt, id, &kSlotClass) < 0)) {
    JS_FreeValue(ctx, v);
    return false;
  }
  JS_SetClassProto(ctx, id, v);
  return true;
}

JSValue get_context_slot(JSContext *ctx) {
  JSRuntime *rt = JS_GetRuntime(ctx);
  const JSClassID id = find_class_ids(rt).context_slot;
  if (id == 0 || !JS_IsRegisteredClass(rt, id)) return JS_UNDEFINED;
  return JS_GetClassProto(ctx, id);
}

namespace {

// The id of the engine's ArrayBuffer class, for engines whose header cannot
// tell an ArrayBuffer. Built-in classes have the same id in every runtime of
// an engine build; this one is found once, as the id under which JS_GetOpaque
// answers for a fresh ArrayBuffer (and only that one).
std::atomic<JSClassID> array_buffer_id{0};

JSClassID find_array_buffer_id(JSContext *ctx) {
  static const uint8_t kByte = 0;
  JSValue probe = JS_NewArrayBufferCopy(ctx, &kByte, 1);
  if (JS_IsException(probe)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return 0;
  }
  JSClassID found = 0;
  for (JSClassID id = 1; id < 256 && !found; id++)
    if (JS_GetOpaque(probe, id)) found = id;
  JS_FreeValue(ctx, probe);
  return found;
}

}  // namespace

bool is_array_buffer(JSContext *ctx, JSValueConst v) {
  const int told = detail::is_array_buffer<JSValueConst>(v, 0);
  if (told >= 0) return told == 1;
  JSClassID id = array_buffer_id.load(std::memory_order_relaxed);
  if (id == 0) {
    id = find_array_buffer_id(ctx);
    if (id == 0) return false;
    array_buffer_id.store(id, std::memory_order_relaxed);
  }
  return JS_GetOpaque(v, id) != nullptr;
}

namespace {

[[maybe_unused]] void free_adopted(JSRuntime *rt, void * /*opaque*/, void *ptr) {
  js_free_rt(rt, ptr);
}

// Also frees (size 0), and leaves ptr as it was when it cannot resize it.
[[maybe_unused]] void *resize_adopted(JSRuntime *rt, void * /*opaque*/, void *ptr, size_t size) {
  if (size == 0) {
    js_free_rt(rt, ptr);
    return nullptr;
  }
  return js_realloc_rt(rt, ptr, size);
}

// The header whose JS_NewArrayBuffer takes a maximum length and a
// reallocation function (the call is well-formed only there) ...
template <class C>
auto adopt_buffer(C *ctx, uint8_t *buf, size_t len, int)
    -> decltype(JS_NewArrayBuffer(ctx, buf, len, size_t{0}, resize_adopted, nullptr, false)) {
  return JS_NewArrayBuffer(ctx, buf, len, 0, resize_adopted, nullptr, false);
}
// ... and those whose JS_NewArrayBuffer takes a free function.
template <class C>
JSValue adopt_buffer(C *ctx, uint8_t *buf, size_t len, long) {
  return JS_NewArrayBuffer(ctx, buf, len, free_adopted, nullptr, false);
}

}  // namespace

JSValue new_array_buffer_adopting(JSContext *ctx, uint8_t *buf, size_t len) {
  return adopt_buffer<JSContext>(ctx, buf, len, 0);
}

}  // namespace cc::engine
