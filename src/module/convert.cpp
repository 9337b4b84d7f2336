#include "module/convert.hpp"

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstring>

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

bool to_byte_array(JSContext *ctx, JSValueConst v, ByteArray &out) {
  out = ByteArray{};
  // Reading a property of undefined or null would throw; both are "no data".
  if (JS_IsUndefined(v) || JS_IsNull(v)) return true;

  JSValue len_val = JS_GetProperty(ctx, v, length_atom(ctx));
  if (JS_IsException(len_val)) return false;
  int32_t n = 0;
  int rc = JS_ToInt32(ctx, &n, len_val);
  JS_FreeValue(ctx, len_val);
  if (rc != 0) return false;
  if (n <= 0) return true;
  if (n > kMaxByteArrayLength) {
    JS_ThrowRangeError(ctx, "byte array of %d elements is longer than %d", n, kMaxByteArrayLength);
    return false;
  }

  MallocPtr<uint8_t> buf(static_cast<uint8_t *>(std::malloc(static_cast<size_t>(n))));
  if (!buf) {
    JS_ThrowOutOfMemory(ctx);
    return false;
  }
  for (uint32_t i = 0; i < static_cast<uint32_t>(n); i++) {
    JSValue elem = JS_GetPropertyUint32(ctx, v, i);
    int32_t b = 0;
    if (JS_VALUE_GET_TAG(elem) == JS_TAG_INT) {
      // The common case: ToInt32 of an int is the int, which holds no reference.
      b = JS_VALUE_GET_INT(elem);
    } else {
      if (JS_IsException(elem)) return false;
      rc = JS_ToInt32(ctx, &b, elem);
      JS_FreeValue(ctx, elem);
      if (rc != 0) return false;
    }
    buf.get()[i] = static_cast<uint8_t>(b);
  }
  out.data = std::move(buf);
  out.size = static_cast<size_t>(n);
  return true;
}

ArrayBufferRef to_array_buffer(JSContext *ctx, JSValueConst v) {
  size_t size = 0;
  uint8_t *data = JS_GetArrayBuffer(ctx, &size, v);
  if (!data) {
    // Not an ArrayBuffer, or a detached one: the engine has raised a
    // TypeError, but such an argument simply reads as no bytes.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return {};
  }
  return {data, size};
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
    if (JS_SetPropertyUint32(ctx, arr.get(), i, JS_NewInt32(ctx, data[i])) < 0)
      return JS_EXCEPTION;
  }
  return arr.release();
}

}  // namespace cc
