#include "module/convert.hpp"

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstring>

#include "module/engine_shim.hpp"

namespace cc {

void wipe(void *p, size_t n) {
  if (p && n) explicit_bzero(p, n);
}

void WipeFreeDeleter::operator()(void *p) const noexcept {
  if (!p) return;
  wipe(p, malloc_usable_size(p));
  std::free(p);
}

void CString::reset() {
  if (str_) JS_FreeCString(ctx_, str_);
  ctx_ = nullptr;
  str_ = nullptr;
  len_ = 0;
  buffer_len_ = 0;
}

void CString::assign(JSContext *ctx, const char *str, size_t buffer_len) {
  reset();
  ctx_ = ctx;
  str_ = str;
  buffer_len_ = buffer_len;
  len_ = strnlen(str, buffer_len);
}

bool to_string(JSContext *ctx, JSValueConst v, CString &out) {
  size_t len = 0;
  const char *s = JS_ToCStringLen(ctx, &len, v);
  if (!s) return false;
  out.assign(ctx, s, len);
  return true;
}

bool to_int32(JSContext *ctx, JSValueConst v, int32_t &out) {
  out = 0;
  return JS_ToInt32(ctx, &out, v) == 0;
}

bool to_uint32(JSContext *ctx, JSValueConst v, uint32_t &out) {
  int32_t bits = 0;
  if (JS_ToInt32(ctx, &bits, v) != 0) return false;
  out = static_cast<uint32_t>(bits);
  return true;
}

namespace {

JSAtom length_atom(JSContext *ctx) {
  // "length" is one of the engine's predefined atoms: its value is the same
  // in every runtime and freeing it is a no-op, so it is looked up once.
  static std::atomic<JSAtom> cached{JS_ATOM_NULL};
  JSAtom atom = cached.load(std::memory_order_relaxed);
  if (atom == JS_ATOM_NULL) {
    atom = JS_NewAtom(ctx, "length");
    JS_FreeAtom(ctx, atom);
    cached.store(atom, std::memory_order_relaxed);
  }
  return atom;
}

}  // namespace

namespace {

// Drops the exception a failed probe of the engine left pending.
void clear_exception(JSContext *ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// ArrayBuffer.isView(v): true for typed arrays and DataViews.
int is_view(JSContext *ctx, JSValueConst v) {
  Value global(ctx, JS_GetGlobalObject(ctx));
  Value ctor(ctx, JS_GetPropertyStr(ctx, global.get(), "ArrayBuffer"));
  if (ctor.is_exception()) return -1;
  Value fn(ctx, JS_GetPropertyStr(ctx, ctor.get(), "isView"));
  if (fn.is_exception()) return -1;
  if (!JS_IsFunction(ctx, fn.get())) return 0;
  JSValueConst args[] = {v};
  Value answer(ctx, JS_Call(ctx, fn.get(), ctor.get(), 1, args));
  if (answer.is_exception()) return -1;
  return JS_ToBool(ctx, answer.get());
}

// A view's byteOffset or byteLength as a size.
bool view_size(JSContext *ctx, JSValueConst view, const char *name, size_t &out) {
  Value v(ctx, JS_GetPropertyStr(ctx, view, name));
  if (v.is_exception()) return false;
  uint64_t n = 0;
  if (JS_ToIndex(ctx, &n, v.get()) != 0) return false;
  out = static_cast<size_t>(n);
  return true;
}

MallocPtr<uint8_t> allocate(JSContext *ctx, size_t n) {
  MallocPtr<uint8_t> buf(static_cast<uint8_t *>(std::malloc(n)));
  if (!buf) JS_ThrowOutOfMemory(ctx);
  return buf;
}

// unit: "elements" or "bytes".
bool check_length(JSContext *ctx, size_t n, const char *unit) {
  if (n <= static_cast<size_t>(kMaxByteArrayLength)) return true;
  JS_ThrowRangeError(ctx, "byte array of %zu %s is longer than %d", n, unit, kMaxByteArrayLength);
  return false;
}

// n elements of v read one by one through the engine's property access.
bool read_elements(JSContext *ctx, JSValueConst v, uint32_t n, ByteArray &out) {
  if (n == 0) return true;
  if (!check_length(ctx, n, "elements")) return false;
  MallocPtr<uint8_t> buf = allocate(ctx, n);
  if (!buf) return false;
  for (uint32_t i = 0; i < n; i++) {
    JSValue elem = JS_GetPropertyUint32(ctx, v, i);
    int32_t b = 0;
    if (JS_VALUE_GET_TAG(elem) == JS_TAG_INT) {
      // The common case: ToInt32 of an int is the int, which holds no reference.
      b = JS_VALUE_GET_INT(elem);
    } else {
      if (JS_IsException(elem)) return false;
      int rc = JS_ToInt32(ctx, &b, elem);
      JS_FreeValue(ctx, elem);
      if (rc != 0) return false;
    }
    buf.get()[i] = static_cast<uint8_t>(b);
  }
  out.data = std::move(buf);
  out.size = n;
  return true;
}

}  // namespace

BinaryArg::~BinaryArg() {
  if (ctx_) JS_FreeValue(ctx_, buffer_);
}

void BinaryArg::hold(JSContext *ctx, JSValue buffer, size_t offset, size_t length,
                     size_t element_size) {
  ctx_ = ctx;
  buffer_ = buffer;
  offset_ = offset;
  length_ = length;
  element_size_ = element_size;
}

bool BinaryArg::resolve(JSContext *ctx, JSValueConst v) {
  if (!JS_IsObject(v)) return true;
  // The engine's probes throw a TypeError for anything else, which costs
  // more than a small call: ArrayBuffers are told without one, then typed
  // arrays, the next most common, are tried first.
  if (!engine::is_array_buffer(ctx, v)) {
    size_t offset = 0, length = 0, element_size = 0;
    JSValue buffer = JS_GetTypedArrayBuffer(ctx, v, &offset, &length, &element_size);
    if (!JS_IsException(buffer)) {
      if (!engine::typed_array_byte_length(ctx, v, &length)) {
        JS_FreeValue(ctx, buffer);
        return false;
      }
      hold(ctx, buffer, offset, length, element_size);
      return true;
    }
    clear_exception(ctx);
    int view = is_view(ctx, v);
    if (view < 0) return false;
    if (view) {
      // A DataView (or a typed array whose buffer is detached or too short,
      // which reads as empty): its buffer first, then its range.
      Value view_buffer(ctx, JS_GetPropertyStr(ctx, v, "buffer"));
      if (view_buffer.is_exception()) return false;
      size_t size = 0;
      if (!JS_GetArrayBuffer(ctx, &size, view_buffer.get())) {
        clear_exception(ctx);
        return true;
      }
      if (!view_size(ctx, v, "byteOffset", offset) || !view_size(ctx, v, "byteLength", length))
        return false;
      hold(ctx, view_buffer.release(), offset, length, 1);
      return true;
    }
  }
  // An ArrayBuffer or a SharedArrayBuffer; anything else, or a detached
  // buffer, holds no bytes.
  size_t length = 0;
  if (!JS_GetArrayBuffer(ctx, &length, v)) {
    clear_exception(ctx);
    return true;
  }
  hold(ctx, JS_DupValue(ctx, v), 0, length, 1);
  return true;
}

ArrayBufferRef BinaryArg::borrow() const {
  if (!ctx_) return {};
  size_t size = 0;
  uint8_t *data = JS_GetArrayBuffer(ctx_, &size, buffer_);
  if (!data) {
    clear_exception(ctx_);
    return {};
  }
  if (offset_ > size || length_ > size - offset_) return {};
  return {data + offset_, length_, engine::is_immutable_array_buffer(buffer_)};
}

bool to_byte_array(JSContext *ctx, JSValueConst v, ByteArray &out) {
  out = ByteArray{};
  // Reading a property of undefined or null would throw; both are "no data".
  if (JS_IsUndefined(v) || JS_IsNull(v)) return true;

  if (JS_IsObject(v)) {
    int array = engine::is_array(ctx, v);
    if (array < 0) return false;
    if (!array) {
      BinaryArg binary;
      if (!binary.resolve(ctx, v)) return false;
      if (binary.found() && binary.element_size() != 1) {
        // Wider typed array elements keep their per-element meaning.
        return read_elements(
            ctx, v, static_cast<uint32_t>(binary.byte_length() / binary.element_size()), out);
      }
      if (binary.found()) {
        ArrayBufferRef bytes = binary.borrow();
        if (bytes.size == 0) return true;
        if (!check_length(ctx, bytes.size, "bytes")) return false;
        MallocPtr<uint8_t> buf = allocate(ctx, bytes.size);
        if (!buf) return false;
        std::memcpy(buf.get(), bytes.data, bytes.size);
        out.data = std::move(buf);
        out.size = bytes.size;
        return true;
      }
    }
  }

  JSValue len_val = JS_GetProperty(ctx, v, length_atom(ctx));
  if (JS_IsException(len_val)) return false;
  int32_t n = 0;
  int rc = JS_ToInt32(ctx, &n, len_val);
  JS_FreeValue(ctx, len_val);
  if (rc != 0) return false;
  if (n <= 0) return true;
  return read_elements(ctx, v, static_cast<uint32_t>(n), out);
}

JSValue string_result(JSContext *ctx, const char *buf, size_t max) {
  return JS_NewStringLen(ctx, buf, strnlen(buf, max));
}

JSValue array_buffer_result(JSContext *ctx, const uint8_t *data, size_t size) {
  static const uint8_t kNone = 0;
  return JS_NewArrayBufferCopy(ctx, size ? data : &kNone, size);
}

JSValue byte_array_result(JSContext *ctx, const uint8_t *data, size_t size) {
  Value arr(ctx, JS_NewArray(ctx));
  if (arr.is_exception()) return arr.release();
  for (uint32_t i = 0; i < size; i++) {
    if (JS_SetPropertyUint32(ctx, arr.get(), i, JS_NewInt32(ctx, data[i])) < 0) return JS_EXCEPTION;
  }
  return arr.release();
}

}  // namespace cc
