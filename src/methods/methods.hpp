// The method handlers, grouped by subsystem file: one per method, or one per
// family of methods that differ only in their device operation.
#pragma once

#include <cstdint>

#include "module/convert.hpp"
#include "module/quickjs_api.hpp"

// Every handler has the engine's magic C-function form:
//   JSValue name(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv, int magic)
// A family's handler takes its member's device operation from a table in its
// file, indexed by the magic number of the member's row in methods.def; the
// other handlers are given 0 and ignore it. No handler uses `this`; the
// definitions leave unused parameters unnamed.

namespace cc {

// Bytes decoded from Base64 text by the device library: none (null data or a
// count of 0) when the text decodes to nothing. encoding.cpp.
struct Decoded {
  MallocPtr<unsigned char> data;
  int32_t count = 0;
  bool empty() const { return !data || count <= 0; }
};
// n bytes of the text (kept within it), or all of them.
Decoded decode_base64(const CString &text, int32_t n);
Decoded decode_base64(const CString &text);

// The handlers of methods.def's rows (a family's rows declare its handler
// again).
#define CC_METHOD(name, length, handler, magic, args, results, device_ops) \
  JSValue handler(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv, int);
#include "methods/methods.def"
#undef CC_METHOD

}  // namespace cc
