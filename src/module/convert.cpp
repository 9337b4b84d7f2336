#include "module/convert.hpp"

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "module/engine_shim.hpp"

namespace cc {

Secret &Secret::operator=(Secret &&other) noexcept {
  if (this != &other) {
    reset();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

Secret Secret::allocate(size_t size) {
  return Secret(static_cast<uint8_t *>(std::calloc(size ? size : 1, 1)), size);
}

Secret Secret::copy_of(const void *src, size_t n, size_t size) {
  // Bytes that are all copied need no clearing first.
  void *p = n < size ? std::calloc(size, 1) : std::malloc(size ? size : 1);
  Secret out(static_cast<uint8_t *>(p), size);
  if (out && n) std::memcpy(out.data_, src, n);
  return out;
}

size_t handed_out_size(const void *p) { return p ? malloc_usable_size(const_cast<void *>(p)) : 0; }

bool text_within(const char *p, size_t size, size_t &len) {
  const void *nul = p ? std::memchr(p, '\0', size) : nullptr;
  if (!nul) return false;
  len = static_cast<size_t>(static_cast<const char *>(nul) - p);
  return true;
}

Secret Secret::adopt(void *p) { return Secret(static_cast<uint8_t *>(p), handed_out_size(p)); }

void Secret::reset() {
  if (data_) {
    if (size_) explicit_bzero(data_, size_);
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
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

// Drops the exception a failed probe of the engine left pending.
void clear_exception(JSContext *ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// ---- The engine's view accessors, from a realm of the module's own ----

// Their places in the array kept in the context slot, and after them the
// realm they come from.
enum Accessor : uint32_t {
  kIsView,                // ArrayBuffer.isView
  kTypedArrayByteLength,  // the byteLength getter of %TypedArray%.prototype
  kViewBuffer,            // the buffer, byteOffset and byteLength getters of
  kViewByteOffset,        // DataView.prototype
  kViewByteLength,
  kAccessorCount,
  // The realm's address, in an ArrayBuffer of its own that no script can reach.
  kRealm = kAccessorCount,
  kSlotLength
};

// obj[name], or undefined when obj is no object.
JSValue field(JSContext *ctx, JSValueConst obj, const char *name) {
  return JS_IsObject(obj) ? JS_GetPropertyStr(ctx, obj, name) : JS_UNDEFINED;
}

// The getter of obj's own property name (read without calling it), or
// undefined when there is none.
JSValue own_getter(JSContext *ctx, JSValueConst obj, const char *name) {
  if (!JS_IsObject(obj)) return JS_UNDEFINED;
  JSAtom atom = JS_NewAtom(ctx, name);
  if (atom == JS_ATOM_NULL) return JS_EXCEPTION;
  JSPropertyDescriptor desc;
  const int found = JS_GetOwnProperty(ctx, &desc, obj, atom);
  JS_FreeAtom(ctx, atom);
  if (found <= 0) return found < 0 ? JS_EXCEPTION : JS_UNDEFINED;
  JS_FreeValue(ctx, desc.value);
  JS_FreeValue(ctx, desc.setter);
  return desc.getter;
}

// from.names[0].names[1]..., undefined past a missing object.
template <size_t N>
JSValue lookup(JSContext *ctx, JSValueConst from, const char *const (&names)[N]) {
  JSValue v = JS_DupValue(ctx, from);
  for (const char *name : names) {
    JSValue next = field(ctx, v, name);
    JS_FreeValue(ctx, v);
    if (JS_IsException(next)) return next;
    v = next;
  }
  return v;
}

// A new array of the accessors of realm's built-ins, in Accessor order, and
// the realm's address; JS_EXCEPTION when one of them is missing.
JSValue make_accessors(JSContext *realm) {
  Value global(realm, JS_GetGlobalObject(realm));
  Value array_buffer(realm, lookup(realm, global.get(), {"ArrayBuffer"}));
  Value view_proto(realm, lookup(realm, global.get(), {"DataView", "prototype"}));
  Value typed_proto(realm, lookup(realm, global.get(), {"Uint8Array", "prototype", "__proto__"}));
  if (array_buffer.is_exception() || view_proto.is_exception() || typed_proto.is_exception())
    return JS_EXCEPTION;

  Value accessors(realm, JS_NewArray(realm));
  if (accessors.is_exception()) return JS_EXCEPTION;
  const JSValue found[kSlotLength] = {
      field(realm, array_buffer.get(), "isView"),
      own_getter(realm, typed_proto.get(), "byteLength"),
      own_getter(realm, view_proto.get(), "buffer"),
      own_getter(realm, view_proto.get(), "byteOffset"),
      own_getter(realm, view_proto.get(), "byteLength"),
      JS_NewArrayBufferCopy(realm, reinterpret_cast<const uint8_t *>(&realm), sizeof(JSContext *)),
  };
  bool ok = true;
  for (uint32_t i = 0; i < kSlotLength; i++)
    ok = ok && (i == kRealm ? !JS_IsException(found[i]) : JS_IsFunction(realm, found[i]));
  for (uint32_t i = 0; i < kSlotLength; i++) {
    // The setter takes each value over, also when it fails.
    if (!ok)
      JS_FreeValue(realm, found[i]);
    else if (JS_SetPropertyUint32(realm, accessors.get(), i, found[i]) < 0)
      ok = false;
  }
  return ok ? accessors.release() : JS_EXCEPTION;
}

// The accessors of a new realm on ctx's runtime, which only the module can
// reach: its built-ins are as the engine made them, and nothing can set its
// Error hooks, so calling them, or making the engine throw in that realm,
// runs no script code. JS_EXCEPTION, with ctx's out-of-memory error, when it
// cannot be made.
JSValue make_private_accessors(JSContext *ctx) {
  JSContext *realm = JS_NewContextRaw(JS_GetRuntime(ctx));
  JSValue accessors = JS_EXCEPTION;
  if (realm) {
    // Each adds what memory allows; what is missing fails make_accessors.
    JS_AddIntrinsicBaseObjects(realm);
    JS_AddIntrinsicTypedArrays(realm);
    accessors = make_accessors(realm);
    // The accessors hold the realm from here on (a function keeps its
    // realm); it is freed once the last of them goes.
    JS_FreeContext(realm);
  }
  if (JS_IsException(accessors)) {
    clear_exception(ctx);
    JS_ThrowOutOfMemory(ctx);
  }
  return accessors;
}

// The accessors kept for ctx (a new reference): those its import made, or,
// for a context that never imported the module (a host or a test calling
// the conversions directly), new ones, kept for it where its runtime has the
// slot. Undefined when none can be made.
JSValue view_accessors(JSContext *ctx) {
  JSValue kept = engine::get_context_slot(ctx);
  if (JS_IsObject(kept)) return kept;
  JS_FreeValue(ctx, kept);
  JSValue fresh = make_private_accessors(ctx);
  if (JS_IsException(fresh)) {
    clear_exception(ctx);
    return JS_UNDEFINED;
  }
  engine::set_context_slot(ctx, JS_DupValue(ctx, fresh));
  return fresh;
}

// ---- Reading bytes ----

// Room for n bytes in out (a ByteArray, or a Secret for bytes that may be a
// key); null with the engine's out-of-memory error.
uint8_t *allocate(JSContext *ctx, size_t n, ByteArray &out) {
  out.data.reset(static_cast<uint8_t *>(std::malloc(n)));
  out.size = out.data ? n : 0;
  if (!out.data) JS_ThrowOutOfMemory(ctx);
  return out.data.get();
}

uint8_t *allocate(JSContext *ctx, size_t n, Secret &out) {
  out = Secret::allocate(n);
  if (!out) JS_ThrowOutOfMemory(ctx);
  return out.data();
}

// unit: "elements" or "bytes".
bool check_length(JSContext *ctx, uint64_t n, const char *unit) {
  if (n <= static_cast<uint64_t>(kMaxByteArrayLength)) return true;
  JS_ThrowRangeError(ctx, "byte array of %" PRIu64 " %s is longer than %d", n, unit,
                     kMaxByteArrayLength);
  return false;
}

// A length as the language reads array lengths (ToLength): an integer from 0
// to 2^53 - 1; NaN and anything below 1 are 0, larger values 2^53 - 1.
bool to_length(JSContext *ctx, JSValueConst v, uint64_t &n) {
  constexpr uint64_t kMaxLength = (uint64_t{1} << 53) - 1;
  if (JS_VALUE_GET_TAG(v) == JS_TAG_INT) {
    const int32_t i = JS_VALUE_GET_INT(v);
    n = i > 0 ? static_cast<uint64_t>(i) : 0;
    return true;
  }
  double d = 0;
  if (JS_ToFloat64(ctx, &d, v) != 0) return false;
  if (!(d >= 1))
    n = 0;
  else if (d >= static_cast<double>(kMaxLength))
    n = kMaxLength;
  else
    n = static_cast<uint64_t>(d);
  return true;
}

// n elements of v read one by one through the engine's property access,
// each as its low 8 bits (a BigInt's as well). out holds them, or nothing
// when this fails.
template <typename Bytes>
bool read_elements(JSContext *ctx, JSValueConst v, uint64_t n, Bytes &out) {
  if (n == 0) return true;
  if (!check_length(ctx, n, "elements")) return false;
  Bytes filled;
  uint8_t *buf = allocate(ctx, static_cast<size_t>(n), filled);
  if (!buf) return false;
  for (uint32_t i = 0; i < n; i++) {
    JSValue elem = JS_GetPropertyUint32(ctx, v, i);
    int32_t b = 0;
    if (JS_VALUE_GET_TAG(elem) == JS_TAG_INT) {
      // The common case: ToInt32 of an int is the int, which holds no reference.
      b = JS_VALUE_GET_INT(elem);
    } else {
      if (JS_IsException(elem)) return false;
      int rc = 0;
      if (engine::is_big_int(ctx, elem)) {
        int64_t wide = 0;
        rc = JS_ToBigInt64(ctx, &wide, elem);
        b = static_cast<int32_t>(wide & 0xff);
      } else {
        rc = JS_ToInt32(ctx, &b, elem);
      }
      JS_FreeValue(ctx, elem);
      if (rc != 0) return false;
    }
    buf[i] = static_cast<uint8_t>(b);
  }
  out = std::move(filled);
  return true;
}

// v read through its `length` and its indexed elements.
template <typename Bytes>
bool read_array_like(JSContext *ctx, JSValueConst v, Bytes &out) {
  JSValue len_val = JS_GetProperty(ctx, v, length_atom(ctx));
  if (JS_IsException(len_val)) return false;
  uint64_t n = 0;
  const bool ok = to_length(ctx, len_val, n);
  JS_FreeValue(ctx, len_val);
  return ok && read_elements(ctx, v, n, out);
}

}  // namespace

bool capture_view_accessors(JSContext *ctx) {
  JSValue accessors = make_private_accessors(ctx);
  if (JS_IsException(accessors)) return false;
  if (engine::set_context_slot(ctx, accessors)) return true;
  JS_ThrowOutOfMemory(ctx);
  return false;
}

BinaryArg::~BinaryArg() {
  if (!ctx_) return;
  JS_FreeValue(ctx_, object_);
  JS_FreeValue(ctx_, accessors_);
}

bool BinaryArg::load_accessors(JSContext *ctx) {
  if (realm_) return true;
  ctx_ = ctx;
  JSValue accessors = view_accessors(ctx);
  if (!JS_IsObject(accessors)) return false;
  JSValue holder = JS_GetPropertyUint32(ctx, accessors, kRealm);
  size_t size = 0;
  const uint8_t *address = JS_GetArrayBuffer(ctx, &size, holder);
  if (address && size == sizeof(JSContext *)) std::memcpy(&realm_, address, sizeof(JSContext *));
  JS_FreeValue(ctx, holder);
  if (!realm_) {
    clear_exception(ctx);
    JS_FreeValue(ctx, accessors);
    return false;
  }
  accessors_ = accessors;
  return true;
}

// Calls accessor `which` on obj into *out. false, with nothing pending, when
// it throws (obj is not of its kind, or its buffer is detached or too short
// for it).
bool BinaryArg::call_accessor(uint32_t which, JSValueConst obj, JSValue *out) {
  Value fn(realm_, JS_GetPropertyUint32(realm_, accessors_, which));
  JSValueConst args[] = {obj};
  JSValue r = which == kIsView ? JS_Call(realm_, fn.get(), JS_UNDEFINED, 1, args)
                               : JS_Call(realm_, fn.get(), obj, 0, nullptr);
  if (JS_IsException(r)) {
    clear_exception(realm_);
    return false;
  }
  *out = r;
  return true;
}

// A size-valued accessor (byteOffset, byteLength) of obj.
bool BinaryArg::accessor_size(uint32_t which, JSValueConst obj, size_t &out) {
  JSValue r = JS_UNDEFINED;
  if (!call_accessor(which, obj, &r)) return false;
  uint64_t n = 0;
  const int rc = JS_ToIndex(realm_, &n, r);
  JS_FreeValue(realm_, r);
  if (rc != 0 || n > SIZE_MAX) {
    clear_exception(realm_);
    return false;
  }
  out = static_cast<size_t>(n);
  return true;
}

// Whether v, which is no typed array within its buffer, is a view: a
// DataView, or a typed array out of its buffer where the engine could not
// tell typed arrays (typed_told false). ArrayBuffer.isView answers where the
// engine's header cannot; false when nothing can.
bool BinaryArg::is_other_view(JSValueConst v, bool typed_told) {
  const int data_view = engine::is_data_view(v);
  if (data_view == 1 || (data_view == 0 && typed_told)) return data_view == 1;
  JSValue answer = JS_UNDEFINED;
  if (!load_accessors(ctx_) || !call_accessor(kIsView, v, &answer)) return false;
  const bool view = JS_ToBool(realm_, answer) == 1;
  JS_FreeValue(realm_, answer);
  return view;
}

bool BinaryArg::resolve_binary(JSContext *ctx, JSValueConst v) {
  if (!JS_IsObject(v)) return false;
  ctx_ = ctx;
  Kind kind = Kind::kNone;
  if (engine::is_array_buffer(ctx, v)) {
    kind = Kind::kBuffer;
  } else {
    int typed = engine::is_typed_array(v);
    const bool typed_told = typed >= 0;
    if (!typed_told) {
      // Without a way to tell, the engine's probe answers for a typed array
      // within its buffer; one out of it, like a DataView, throws.
      JSValue buffer = JS_GetTypedArrayBuffer(ctx, v, nullptr, nullptr, nullptr);
      typed = JS_IsException(buffer) ? 0 : 1;
      if (typed)
        JS_FreeValue(ctx, buffer);
      else
        clear_exception(ctx);
    }
    if (typed) {
      kind = Kind::kTypedArray;
    } else if (is_other_view(v, typed_told)) {
      // A DataView, or a typed array out of its buffer where the engine
      // cannot tell: the DataView accessors find no bytes in the latter.
      kind = Kind::kView;
    } else {
      size_t size = 0;
      if (JS_GetArrayBuffer(ctx, &size, v))
        kind = Kind::kBuffer;  // a SharedArrayBuffer
      else
        clear_exception(ctx);
    }
  }
  if (kind == Kind::kNone) return false;
  kind_ = kind;
  object_ = JS_DupValue(ctx, v);
  return true;
}

bool BinaryArg::resolve(JSContext *ctx, JSValueConst v) {
  if (!JS_IsObject(v)) return true;
  const int array = engine::is_array(ctx, v);
  if (array < 0) return false;
  if (!array && resolve_binary(ctx, v)) return true;
  if (!read_array_like(ctx, v, copy_)) return false;
  ctx_ = ctx;
  kind_ = Kind::kCopy;
  return true;
}

namespace {

// The length bytes at offset in all, or none when they do not lie within it.
ArrayBufferRef within(const ArrayBufferRef &all, size_t offset, size_t length) {
  if (!all.data || offset > all.size || length > all.size - offset) return {};
  return {all.data + offset, length, all.read_only};
}

}  // namespace

// All bytes of an ArrayBuffer or SharedArrayBuffer now; none when detached.
ArrayBufferRef BinaryArg::buffer_bytes(JSValueConst buffer) {
  size_t size = 0;
  uint8_t *data = JS_GetArrayBuffer(realm_, &size, buffer);
  if (!data) {
    clear_exception(realm_);
    return {};
  }
  return {data, size, engine::is_immutable_array_buffer(buffer)};
}

ArrayBufferRef BinaryArg::measure_typed_array() {
  size_t offset = 0, length = 0, element = 1;
  Value buffer(realm_, JS_GetTypedArrayBuffer(realm_, object_, &offset, &length, &element));
  if (buffer.is_exception()) {
    clear_exception(realm_);  // detached, or out of its buffer: no bytes
    return {};
  }
  const ArrayBufferRef all = buffer_bytes(buffer.get());
  if (!all.data || element == 0 || offset > all.size) return {};
  element_size_ = element;
  // The engine reports the length the view had when it was made. That is its
  // length now unless its buffer was resized since: a view that follows its
  // buffer then reaches the buffer's end, a fixed one keeps its length. Where
  // the two readings differ, the engine's own accessor tells.
  const size_t to_end = (all.size - offset) / element * element;
  if (length != to_end && !accessor_size(kTypedArrayByteLength, object_, length)) return {};
  return within(all, offset, length);
}

ArrayBufferRef BinaryArg::measure_view() {
  JSValue buffer_value = JS_UNDEFINED;
  if (!call_accessor(kViewBuffer, object_, &buffer_value)) return {};
  Value buffer(realm_, buffer_value);
  size_t offset = 0, length = 0;
  // byteLength throws for a view detached or out of its buffer.
  if (!accessor_size(kViewByteLength, object_, length) ||
      !accessor_size(kViewByteOffset, object_, offset))
    return {};
  return within(buffer_bytes(buffer.get()), offset, length);
}

ArrayBufferRef BinaryArg::borrow() {
  if (kind_ == Kind::kNone) return {};
  if (kind_ == Kind::kCopy) return {copy_.data(), copy_.size(), false};
  // Without the module's realm (out of memory in a context that never
  // imported the module) nothing is measured: no bytes.
  if (!load_accessors(ctx_)) return {};
  if (kind_ == Kind::kTypedArray) return measure_typed_array();
  if (kind_ == Kind::kView) return measure_view();
  return buffer_bytes(object_);
}

ArrayBufferRef BinaryArg::borrow_after(const BinaryArg &earlier) {
  // Only a buffer or a view is measured in the realm; the accessors are
  // held once more, so each argument releases its own reference.
  const bool measured = kind_ != Kind::kNone && kind_ != Kind::kCopy;
  if (measured && !realm_ && earlier.realm_ && earlier.ctx_ == ctx_) {
    accessors_ = JS_DupValue(ctx_, earlier.accessors_);
    realm_ = earlier.realm_;
  }
  return borrow();
}

namespace {

template <typename Bytes>
bool read_byte_array(JSContext *ctx, JSValueConst v, Bytes &out) {
  out = Bytes{};
  // Reading a property of undefined or null would throw; both are "no data".
  if (JS_IsUndefined(v) || JS_IsNull(v)) return true;

  if (JS_IsObject(v)) {
    const int array = engine::is_array(ctx, v);
    if (array < 0) return false;
    BinaryArg binary;
    if (!array && binary.resolve_binary(ctx, v)) {
      ArrayBufferRef bytes = binary.borrow();
      // Wider typed array elements keep their per-element meaning.
      if (binary.element_size() != 1)
        return read_elements(ctx, v, bytes.size / binary.element_size(), out);
      if (bytes.size == 0) return true;
      if (!check_length(ctx, bytes.size, "bytes")) return false;
      Bytes copy;
      uint8_t *buf = allocate(ctx, bytes.size, copy);
      if (!buf) return false;
      std::memcpy(buf, bytes.data, bytes.size);
      out = std::move(copy);
      return true;
    }
  }
  return read_array_like(ctx, v, out);
}

}  // namespace

bool to_byte_array(JSContext *ctx, JSValueConst v, ByteArray &out) {
  return read_byte_array(ctx, v, out);
}

bool to_secret(JSContext *ctx, JSValueConst v, Secret &out) { return read_byte_array(ctx, v, out); }

JSValue string_result(JSContext *ctx, const char *buf, size_t max) {
  return JS_NewStringLen(ctx, buf, strnlen(buf, max));
}

JSValue array_buffer_result(JSContext *ctx, const uint8_t *data, size_t size) {
  static const uint8_t kNone = 0;
  return JS_NewArrayBufferCopy(ctx, size ? data : &kNone, size);
}

ResultBytes::ResultBytes(JSContext *ctx, size_t capacity)
    : ctx_(ctx),
      data_(static_cast<uint8_t *>(js_malloc_rt(JS_GetRuntime(ctx), capacity ? capacity : 1))) {}

ResultBytes::~ResultBytes() {
  if (data_) js_free_rt(JS_GetRuntime(ctx_), data_);
}

JSValue ResultBytes::finish(size_t size) {
  JSValue buffer = engine::new_array_buffer_adopting(ctx_, data_, size);
  if (!JS_IsException(buffer)) data_ = nullptr;
  return buffer;
}

JSValue byte_array_result(JSContext *ctx, const uint8_t *data, size_t size) {
  Value arr(ctx, JS_NewArray(ctx));
  if (arr.is_exception()) return arr.release();
  for (uint32_t i = 0; i < size; i++)
    if (JS_SetPropertyUint32(ctx, arr.get(), i, JS_NewInt32(ctx, data[i])) < 0) return JS_EXCEPTION;
  return arr.release();
}

}  // namespace cc
