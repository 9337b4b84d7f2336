// The method table and the class-binding record.
#include "module/class_record.hpp"

#include "methods/methods.hpp"

namespace {

// One plain C-function entry: writable, configurable, not enumerable,
// magic 0, generic calling form. Built without designated initialisers so
// that the table compiles as C++17.
constexpr JSCFunctionListEntry method(const char *name, uint8_t length, JSCFunction *fn) {
  return JSCFunctionListEntry{name,
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE,
                              JS_DEF_CFUNC,
                              0,
                              {{length, JS_CFUNC_generic, {fn}}}};
}

constexpr JSCFunctionListEntry kMethods[] = {
#define CC_METHOD(name, length, handler, magic, args, results, device_ops) \
  method(#name, length, cc::handler),
#include "methods/methods.def"
#undef CC_METHOD
};

}  // namespace

extern "C" {

CommonClassRecord commonClass = {
    0,
    {"commonClass", nullptr, nullptr, nullptr, nullptr},
    cc::construct,
    1,
    sizeof(kMethods),
    kMethods,
};

}  // extern "C"
