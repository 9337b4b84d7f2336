// Argument and result conversions shared by every handler, and the small
// guards that release what the engine and the device library hand out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "module/quickjs_api.hpp"

namespace cc {

// Largest byte array a method reads (64 MiB). A longer `length` is refused
// instead of making the handler allocate gigabytes or loop for minutes over
// elements that do not exist.
constexpr int32_t kMaxByteArrayLength = 64 * 1024 * 1024;

// ---- Guards ----

struct FreeDeleter {
  void operator()(void *p) const noexcept { std::free(p); }
};
// A buffer obtained with malloc (ours or a device operation's), released with free.
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// A C string obtained from the engine, released with JS_FreeCString.
class CString {
 public:
  CString() = default;
  CString(const CString &) = delete;
  CString &operator=(const CString &) = delete;
  ~CString() { reset(); }

  const char *get() const { return str_; }
  // Bytes before the first NUL: the string's length as C callees see it.
  size_t size() const { return len_; }
  // All bytes the engine converted, NULs inside included: the bound for any
  // read through get().
  size_t buffer_size() const { return buffer_len_; }
  // A NUL inside the text: C callees would see only the part before it. A
  // string naming a file or a command with one is refused, never cut short.
  bool has_nul() const { return len_ != buffer_len_; }
  void reset();
  void assign(JSContext *ctx, const char *str, size_t buffer_len);

 private:
  JSContext *ctx_ = nullptr;
  const char *str_ = nullptr;
  size_t len_ = 0;
  size_t buffer_len_ = 0;
};

// A value the handler owns, released with JS_FreeValue.
class Value {
 public:
  Value(JSContext *ctx, JSValue v) : ctx_(ctx), v_(v) {}
  Value(const Value &) = delete;
  Value &operator=(const Value &) = delete;
  ~Value() { JS_FreeValue(ctx_, v_); }

  JSValueConst get() const { return v_; }
  bool is_exception() const { return JS_IsException(v_); }
  // Hands the value to the caller (for example as the handler's result).
  JSValue release() {
    JSValue v = v_;
    v_ = JS_UNDEFINED;
    return v;
  }

 private:
  JSContext *ctx_;
  JSValue v_;
};

// ---- Counts and texts from the device library ----
//
// A count a device operation reports, or the NUL that ends a text it leaves,
// is never trusted beyond the buffer it concerns: a count larger than the
// buffer, or a text without its NUL inside it, is that operation's failure,
// never a longer read. For a buffer the module passed, the bound is the size
// it gave. For one the operation handed out (with malloc), the bound is its
// allocation as malloc_usable_size reports it: that is all the module can
// know. It may be a few bytes more than the library asked for, so a count
// within it can still take in bytes the library never wrote, but never
// memory the module does not own.

// The bytes of a buffer a device operation handed out that may be read; 0
// for null.
size_t handed_out_size(const void *p);
// Whether a reported count of bytes lies within a buffer of size bytes.
inline bool count_within(int64_t count, size_t size) {
  return count >= 0 && static_cast<uint64_t>(count) <= size;
}
// The length of the text at p, whose NUL must lie within its size bytes;
// false when there is none there.
bool text_within(const char *p, size_t size, size_t &len);

// ---- Secrets ----
//
// Every copy the module makes of secret bytes (a key, an IV, an RSA key's
// text, a plaintext, and the plaintext a device operation hands out) is held
// in a Secret: when it goes, on whatever path leaves the handler, all of its
// bytes are zeroed with explicit_bzero (a store the compiler must keep
// although nothing reads the bytes again) and it is freed. Nothing else
// wipes by hand. The AES key schedule a PKCS#7 call keeps on its stack is
// zeroed the same way by its own destructor (aes128_internal.h), since the
// engine is a library of its own.
//
// Not the module's to wipe: a string the engine hands out (JS_ToCStringLen,
// as for hmacMd5Hash's message and key) belongs to the engine and can be the
// script's own string storage, so it is never written; nor are the bytes of
// a script's ArrayBuffer, which a handler borrows and does not copy.
class Secret {
 public:
  Secret() = default;
  Secret(Secret &&other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  Secret &operator=(Secret &&other) noexcept;
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
  ~Secret() { reset(); }

  // size zero bytes (at least one is allocated, so that no bytes still have
  // an address); null when the allocation fails.
  static Secret allocate(size_t size);
  // The first n bytes at src, zero-filled to size bytes (n <= size).
  static Secret copy_of(const void *src, size_t n, size_t size);
  // Takes over a buffer a device operation handed out. Its whole allocation
  // (handed_out_size) is wiped: the operation's count is not trusted as the
  // buffer's size.
  static Secret adopt(void *p);

  uint8_t *data() const { return data_; }
  // The bytes held, all of which are wiped.
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  // Wipes and frees the bytes now.
  void reset();

 private:
  Secret(uint8_t *data, size_t size) : data_(data), size_(size) {}

  uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

// The bytes of an ArrayBuffer result, written in place before the
// ArrayBuffer is made around them: one allocation, from the engine's
// allocator, which the ArrayBuffer then takes over, so the bytes are never
// copied again. Freed unwiped when no ArrayBuffer takes them: they must hold
// nothing secret by the time they may go.
class ResultBytes {
 public:
  // capacity bytes, uninitialised (at least one is allocated); null when
  // they cannot be allocated, with no exception pending.
  ResultBytes(JSContext *ctx, size_t capacity);
  ResultBytes(const ResultBytes &) = delete;
  ResultBytes &operator=(const ResultBytes &) = delete;
  ~ResultBytes();

  uint8_t *data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  // An ArrayBuffer of the first size bytes (size <= capacity), which owns
  // the allocation from now on; JS_EXCEPTION with the engine's error pending
  // when it cannot be made (the bytes are then freed here).
  JSValue finish(size_t size);

 private:
  JSContext *ctx_;
  uint8_t *data_;
};

// Bytes read from a byte-array argument: a temporary buffer of size bytes.
struct ByteArray {
  MallocPtr<uint8_t> data;
  size_t size = 0;
  const uint8_t *bytes() const { return data.get(); }
};

// Bytes borrowed for the call: script memory (no copy), or a BinaryArg's
// own copy of an array-like's bytes.
struct ArrayBufferRef {
  uint8_t *data = nullptr;
  size_t size = 0;
  // The bytes belong to an immutable ArrayBuffer (quickjs-ng): read only.
  bool read_only = false;
};

// An ArrayBuffer argument: the bytes of an ArrayBuffer (or SharedArrayBuffer),
// exactly those a typed array or DataView views, or those of an Array or
// other array-like of numbers, read as a byte array into a Secret of the
// argument's own (it may be a key). It is taken
// in two steps. resolve() tells what the value is; an array-like is read
// there, which may run script, and script can detach or resize any buffer.
// borrow() then measures a buffer or view as it is at that moment, through
// the engine alone, and runs no script: the accessors it calls, and the
// engine errors its probes raise, belong to a realm of the module's own (see
// capture_view_accessors). A handler resolves all of its arguments first and
// borrows afterwards, so no pointer it holds can be invalidated.
class BinaryArg {
 public:
  BinaryArg() = default;
  BinaryArg(const BinaryArg &) = delete;
  BinaryArg &operator=(const BinaryArg &) = delete;
  ~BinaryArg();

  // false when the engine raised an exception (reading an array-like's
  // length or elements); anything that is neither binary data nor an object
  // resolves to no bytes (a string too).
  bool resolve(JSContext *ctx, JSValueConst v);
  // The bytes now: none when there are none, or when the view no longer lies
  // within its buffer (detached, or resized past it).
  ArrayBufferRef borrow();
  // The same, measured with the module's realm that `earlier`, an argument
  // of the same call borrowed before, already looked up: a handler with
  // several buffer arguments looks the realm up once.
  ArrayBufferRef borrow_after(const BinaryArg &earlier);

  // The first step for binary data alone: true, with v held, when v is a
  // buffer or a view; false, with nothing read, for anything else.
  bool resolve_binary(JSContext *ctx, JSValueConst v);
  // Bytes per element of a typed array (after borrow); 1 for everything else.
  size_t element_size() const { return element_size_; }

 private:
  enum class Kind { kNone, kBuffer, kTypedArray, kView, kCopy };
  bool load_accessors(JSContext *ctx);
  bool call_accessor(uint32_t which, JSValueConst obj, JSValue *out);
  bool accessor_size(uint32_t which, JSValueConst obj, size_t &out);
  bool is_other_view(JSValueConst v, bool typed_told);
  ArrayBufferRef buffer_bytes(JSValueConst buffer);
  ArrayBufferRef measure_typed_array();
  ArrayBufferRef measure_view();

  JSContext *ctx_ = nullptr;
  Kind kind_ = Kind::kNone;
  JSValue object_ = JS_UNDEFINED;  // the buffer or view, held until destruction
  Secret copy_;                    // an array-like's bytes
  size_t element_size_ = 1;
  // The accessors kept for ctx_ (held, so their realm lives while realm_ is
  // used), and that realm: every probe that may throw is made in it.
  JSValue accessors_ = JS_UNDEFINED;
  JSContext *realm_ = nullptr;
};

// Makes a context of the module's own on ctx's runtime, with only the base
// objects and the typed arrays, and keeps for ctx that context's
// ArrayBuffer.isView and byteLength, byteOffset and buffer accessors of
// typed arrays and DataViews. No script can reach that context: whatever a
// script does to its globals, prototypes, a view's own properties or its
// Error hooks, before the import or after, never changes how an argument is
// read, and reading one runs none of its code. The accessors keep the
// context alive; it goes when ctx drops them. Called when the module is
// imported; false with an exception pending (out of memory).
bool capture_view_accessors(JSContext *ctx);

// ---- Arguments ----
// Each returns false when the engine raised an exception during the
// conversion (a Symbol, a throwing valueOf, toString or getter); the handler
// then releases what it holds and returns JS_EXCEPTION.

// Argument k, or undefined when the caller passed fewer arguments.
inline JSValueConst arg(int argc, JSValueConst *argv, int k) {
  return k < argc ? argv[k] : JS_UNDEFINED;
}

bool to_string(JSContext *ctx, JSValueConst v, CString &out);
bool to_int32(JSContext *ctx, JSValueConst v, int32_t &out);
bool to_uint32(JSContext *ctx, JSValueConst v, uint32_t &out);
// Bytes as an array-like of numbers: its `length` (read as the language
// reads array lengths: ToLength), then each element's low 8 bits (a BigInt's
// too). An ArrayBuffer, a DataView or an 8-bit typed array gives exactly the
// bytes it holds or views now, copied at once; a typed array of wider
// elements gives each element's low 8 bits. Missing, undefined, null, NaN and
// negative lengths read as no bytes; more than kMaxByteArrayLength bytes
// throw a RangeError and a buffer that cannot be allocated the engine's
// out-of-memory error (false, like a throwing conversion), so that no method
// answers for data it never read.
bool to_byte_array(JSContext *ctx, JSValueConst v, ByteArray &out);
// The same bytes, read into a Secret: for keys, IVs and plaintext.
bool to_secret(JSContext *ctx, JSValueConst v, Secret &out);

// ---- Results ----

inline JSValue int_result(JSContext *ctx, int32_t v) { return JS_NewInt32(ctx, v); }
// A string of the text in buf up to its first NUL, reading at most max bytes.
JSValue string_result(JSContext *ctx, const char *buf, size_t max);
JSValue array_buffer_result(JSContext *ctx, const uint8_t *data, size_t size);
// A new Array of numbers 0..255.
JSValue byte_array_result(JSContext *ctx, const uint8_t *data, size_t size);

}  // namespace cc
