// The value factory of methods_fuzz: script values built from the input
// (numbers, strings with NULs and lone surrogates, holey arrays, array-likes
// with absurd lengths, ArrayBuffers live, detached and shared, BigInts) and
// the script factories of values.cpp (throwing getters, valueOf/toString and
// Proxy traps, resizable and transferred buffers and views over them, values
// that detach, resize or transfer a buffer or call back into the module while
// they are converted).
#pragma once

#include <vector>

#include "input.hpp"
#include "module/quickjs_api.hpp"

namespace fuzz {

class Values {
 public:
  // Evaluates the factories' helpers as a global script of ctx, then compiles
  // the factories. The helpers use the globals __ab, __detach, __call and
  // __mutated, which must be set first. Returns what failed, or nullptr.
  const char *init(JSContext *ctx);
  // Frees what init made; before the context goes.
  void release();

  // A value from the input; at depth 0 only primitives. A value that cannot
  // be built (a throwing factory, memory pressure, a spent interrupt budget)
  // is undefined. The result belongs to the caller.
  JSValue make(Input &in, int depth);

 private:
  JSValue number(double d);

  JSContext *ctx_ = nullptr;
  JSValue from_char_code_ = JS_UNDEFINED;
  JSValue factories_ = JS_UNDEFINED;
  std::vector<JSValue> factory_list_;
};

}  // namespace fuzz
