// The class-binding record and the module entry point.
#pragma once

#include <cstddef>

#include "module/quickjs_api.hpp"

#define CC_EXPORT __attribute__((visibility("default")))

// Everything the registration of commonClass needs, in one statically
// initialised record exported as the data symbol `commonClass`.
struct CommonClassRecord {
  JSClassID class_id;  // 0 at load; allocated on the first registration
  JSClassDef class_def;
  JSCFunction *constructor;
  int constructor_length;
  size_t method_table_size;  // in bytes
  const JSCFunctionListEntry *method_table;
};

extern "C" {
CC_EXPORT extern CommonClassRecord commonClass;
// Entry point the engine's shared-library loader looks up.
CC_EXPORT JSModuleDef *js_init_module(JSContext *ctx, const char *module_name);
}

namespace cc {
// The constructor handler (module.cpp).
JSValue construct(JSContext *ctx, JSValueConst new_target, int argc, JSValueConst *argv);
}  // namespace cc
