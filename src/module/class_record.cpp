// The method table and the class-binding record.
#include "module/class_record.hpp"

#include "methods/methods.hpp"

namespace {

// One C-function entry in the engine's magic calling form: writable,
// configurable, not enumerable; the engine hands each call the entry's magic
// number, with which one handler serves a family of methods. The handler
// goes in the second member of the function union, which C++17 names only
// with a designated initialiser: g++ and clang take one as an extension (as
// in the engine's own JS_CFUNC_MAGIC_DEF), and __extension__ keeps a
// pedantic build quiet about it.
constexpr JSCFunctionListEntry method(const char *name, uint8_t length, JSCFunctionMagic *fn,
                                      int16_t magic) {
  return __extension__ JSCFunctionListEntry{
      name,
      JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE,
      JS_DEF_CFUNC,
      magic,
      {{length, JS_CFUNC_generic_magic, {.generic_magic = fn}}}};
}

constexpr JSCFunctionListEntry kMethods[] = {
#define CC_METHOD(name, length, handler, magic, args, results, device_ops) \
  method(#name, length, cc::handler, magic),
#include "methods/methods.def"
#undef CC_METHOD
};

}  // namespace

extern "C" {

// Not const, because registration writes the allocated id over the 0. The null class hooks include
// the finalizer, so native data attached to an instance would not be freed with it. The size
// counts bytes: divide by sizeof(JSCFunctionListEntry) to get the 32 entries.
CommonClassRecord commonClass = {
    0,
    {"commonClass", nullptr, nullptr, nullptr, nullptr},
    cc::construct,
    1,
    sizeof(kMethods),
    kMethods,
};

}  // extern "C"
