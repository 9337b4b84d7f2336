// Module entry, class registration and the constructor.
#include <atomic>

#include "module/class_record.hpp"

// Instances carry no state: the constructor only creates an object of the
// class, whose prototype is the calling context's class prototype.
JSValue cc::construct(JSContext *ctx, JSValueConst /*new_target*/, int /*argc*/,
                      JSValueConst * /*argv*/) {
  return JS_NewObjectClass(ctx, static_cast<int>(commonClass.class_id));
}

namespace {

// The class id is allocated once per process. Hosts that run engines on
// several threads may import the module on two of them at once, and the
// engine's allocator is not thread-safe; the first import allocates the id
// under a lock, every later one reads it.
JSClassID class_id() {
  static std::atomic<bool> allocated{false};
  static std::atomic_flag busy = ATOMIC_FLAG_INIT;
  if (allocated.load(std::memory_order_acquire)) return commonClass.class_id;
  while (busy.test_and_set(std::memory_order_acquire)) {
  }
  if (!allocated.load(std::memory_order_relaxed)) {
    JS_NewClassID(&commonClass.class_id);
    allocated.store(true, std::memory_order_release);
  }
  busy.clear(std::memory_order_release);
  return commonClass.class_id;
}

int init_module(JSContext *ctx, JSModuleDef *m) {
  const JSClassID id = class_id();
  // A second registration in the same runtime is refused and changes nothing.
  JS_NewClass(JS_GetRuntime(ctx), id, &commonClass.class_def);

  JSValue proto = JS_NewObject(ctx);
  if (JS_IsException(proto)) return -1;
  JS_SetPropertyFunctionList(ctx, proto, commonClass.method_table,
                             static_cast<int>(commonClass.method_table_size /
                                              sizeof(JSCFunctionListEntry)));
  JS_SetClassProto(ctx, id, proto);

  JSValue ctor = JS_NewCFunction2(ctx, commonClass.constructor, commonClass.class_def.class_name,
                                  commonClass.constructor_length, JS_CFUNC_constructor, 0);
  if (JS_IsException(ctor)) return -1;
  return JS_SetModuleExport(ctx, m, commonClass.class_def.class_name, ctor) < 0 ? -1 : 0;
}

}  // namespace

extern "C" {

JSModuleDef *js_init_module(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, init_module);
  if (!m) return nullptr;
  JS_AddModuleExport(ctx, m, commonClass.class_def.class_name);
  return m;
}

}  // extern "C"
