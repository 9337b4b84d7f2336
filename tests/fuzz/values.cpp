// The value factory of methods_fuzz (values.hpp).
#include "values.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine_alloc.hpp"

namespace fuzz {
namespace {

// Turns fuzz input bytes into script values. init runs the helper script and then the factory
// script in the context; after that make reads a kind byte, then whatever that kind needs, and
// calls itself with a smaller depth for elements, lengths and factory arguments. The values of one
// input are not independent: they can share the buffers __ab and __rab, so building or converting
// one value may detach or resize what another one views. A value that fails to build becomes
// undefined, and make returns with no exception pending. release has to run while the context
// still lives.
const double kNumbers[] = {0.0,
                           -0.0,
                           NAN,
                           INFINITY,
                           -INFINITY,
                           1,
                           -1,
                           2,
                           15,
                           16,
                           17,
                           31,
                           32,
                           255,
                           256,
                           1023,
                           1024,
                           1025,
                           4095,
                           4096,
                           4097,
                           65535,
                           65536,
                           2147483647.0,
                           2147483648.0,
                           -2147483648.0,
                           -2147483649.0,
                           4294967295.0,
                           4294967296.0,
                           4294967297.0,
                           4294967312.0,
                           1e9,
                           16777216,
                           16777217,
                           67108865,
                           9007199254740992.0,
                           -9007199254740992.0,
                           1e300,
                           -1e300,
                           5e-324,
                           0.5,
                           -0.5,
                           1.5,
                           16.9,
                           -16.9,
                           2147483631.0,
                           2147483632.0,
                           1073741824.0,
                           -16,
                           -4096};
// One input byte picks an entry modulo this count, and the array-like kind has only 7 bits for it.
// With the present 50 entries both reach the whole table; beyond 128 entries the last ones could
// no longer become an array-like's length. Adding or moving entries changes what existing inputs
// decode to.
constexpr size_t kNumberCount = sizeof kNumbers / sizeof kNumbers[0];

// Byte arrays up to 64 MiB are read element by element, by design. Free
// numbers between 1 MiB and 64 MiB are folded below 1 MiB so that an input
// cannot spend seconds in such a loop; the table above keeps the boundaries
// that matter (16 MiB, 64 MiB + 1, 2^31, ...).
double fold(double x) {
  // The limits are 1048576 and 67108864, the lower one exclusive and the upper one inclusive.
  // 1048576 stays as it is, 1048577 becomes 1, 3000000 becomes 902848 and 67108865 is kept. fmod
  // keeps the sign, so -1048577 becomes -1. Both comparisons are false for NaN, which passes
  // through unchanged.
  constexpr double kLow = 1 << 20, kHigh = 1 << 26;
  if (std::fabs(x) > kLow && std::fabs(x) <= kHigh) return std::fmod(x, kLow);
  return x;
}

// Value factories for the kinds that are easiest to write in script. No
// loops, and no `throw null` (a thrown null is indistinguishable from "no
// exception pending" to the checks). __ab is the input's shared ArrayBuffer,
// __detach(b) detaches an ArrayBuffer, __call(i, a, b) calls the method
// whose id is i, or else the method i modulo the method count (i converted
// as an int32), with (a, b) from inside a conversion; the helpers in kHelpers
// make and change resizable buffers and views.
constexpr char kFactories[] = R"JS([
  (a, b) => ({ length: a, 0: b, 1: b, 15: b, 16: b }),
  (a, b) => ({ get length() { throw new RangeError('length getter'); } }),
  (a, b) => ({ length: 4, 0: a, get 2() { throw new Error('element getter'); } }),
  (a, b) => ({ length: { valueOf() { throw new Error('length valueOf'); } } }),
  (a, b) => ({ length: Symbol('length') }),
  (a, b) => ({ length: 3n, 0: a }),
  (a, b) => new Proxy([a, b], { get() { throw new Error('get trap'); } }),
  (a, b) => new Proxy({}, { get(t, k) { return k === 'length' ? a : b; } }),
  (a, b) => new Proxy([a, b, 3], { has() { throw 1; }, getOwnPropertyDescriptor() { throw 2; },
                                   ownKeys() { throw 3; }, getPrototypeOf() { throw 4; } }),
  (a, b) => new Proxy({}, { get(t, k) { if (typeof k === 'symbol') throw new Error('trap'); return b; } }),
  (a, b) => ({ valueOf() { throw new Error('valueOf'); }, toString() { return String(b); } }),
  (a, b) => ({ toString() { throw new Error('toString'); }, valueOf() { return a; } }),
  (a, b) => ({ [Symbol.toPrimitive]() { throw new TypeError('toPrimitive'); } }),
  (a, b) => ({ get [Symbol.toPrimitive]() { throw 5; } }),
  (a, b) => ({ valueOf() { return {}; }, toString() { return {}; } }),
  (a, b) => ({ valueOf() { return a; }, toString() { return b; } }),
  (a, b) => ({ [Symbol.toPrimitive]() { return a; } }),
  (a, b) => Symbol(typeof a === 'string' ? a : 'sym'),
  (a, b) => Symbol.for('k'),
  (a, b) => Symbol.iterator,
  (a, b) => [a, , b, , , a],
  (a, b) => { const r = []; r[(Number(a) >>> 0) & 0xffff] = b; return r; },
  (a, b) => { const r = [a, b, 1, 2]; r.length = (Number(a) >>> 0) & 0xffff; return r; },
  (a, b) => Object.assign(Object.create([1, 2, 3]), { 1: a }),
  (a, b) => Object.create(null),
  (a, b) => new [Uint8Array, Int8Array, Uint8ClampedArray, Uint16Array, Int32Array, Float32Array,
                 Float64Array, BigInt64Array][(Number(a) >>> 0) % 8]((Number(b) >>> 0) & 0xff),
  (a, b) => new Uint8Array(__ab),
  (a, b) => new DataView(__ab),
  (a, b) => new Uint8Array(__ab).subarray(1),
  (a, b) => new SharedArrayBuffer((Number(a) >>> 0) & 0xff),
  (a, b) => new Proxy(__ab, {}),
  (a, b) => Object.create(__ab),
  (a, b) => __ab.slice(1),
  (a, b) => ({ toString() { __detach(__ab); return String(b); } }),
  (a, b) => ({ get length() { __detach(__ab); return a; } }),
  (a, b) => ({ valueOf() { __detach(__ab); return a; } }),
  (a, b) => ({ toString() { __call(a, b, b); return 'reentered'; } }),
  (a, b) => ({ length: 2, get 0() { __call(a, b, __ab); return 7; } }),
  (a, b) => ({ valueOf() { __call(a, __ab, b); return 16; } }),
  (a, b) => String(a).repeat((Number(b) >>> 0) & 0x3ff),
  (a, b) => String.fromCharCode(0xd800, Number(a) & 0xffff, 0xdfff, 0, 0xdc00, 0xd83d),
  (a, b) => '\u{1F600}\0\uD800' + String(b),
  (a, b) => function () { return a; },
  (a, b) => new Proxy(function () {}, { apply() { throw 6; }, get() { throw 7; } }),
  (a, b) => new Error(String(b)),
  (a, b) => new Date(NaN),
  (a, b) => /re/g,
  (a, b) => new Map([[0, a]]),
  (a, b) => ({ length: a, valueOf: null, toString: null }),
  (a, b) => [Symbol()],
  (a, b) => [1n, 2n],
  (a, b) => [{ valueOf() { throw 8; } }],
  (a, b) => [[a], [b]],
  (a, b) => new Array((Number(a) >>> 0) & 0xffff),
  (a, b) => new String(b),
  (a, b) => new Number(a),
  (a, b) => Object.defineProperty([1, 2, 3], 1, { get() { throw 9; } }),
  (a, b) => Object.freeze([a, b]),
  (a, b) => ({ get length() { return { valueOf() { return a; } }; } }),
  (a, b) => new Uint8Array(__ab, 0, 0),
  // Resizable buffers, views over them, transfer() (see kHelpers).
  (a, b) => __rabOf(__n8(a), __n8(a) + __n8(b)),
  (a, b) => __resize(__rabOf(32, 64), __sizes[__n8(b) % 8]),
  (a, b) => __view(a, b, __rabOf(32, 64)),
  (a, b) => __view(a, b, __shared()),
  (a, b) => { const r = __rabOf(32, 64), v = new Uint8Array(r).subarray(__n8(a) & 15);
              __resize(r, __sizes[__n8(b) % 8]); return v; },
  (a, b) => ({ valueOf() { __resize(__shared(), __sizes[__n8(b) % 8]); return a; },
               toString() { __resize(__shared(), __sizes[__n8(b) % 8]); return String(a); } }),
  (a, b) => ({ length: 16, get 0() { __resize(__shared(), 0); return a; }, 1: b }),
  (a, b) => ({ get length() { __resize(__shared(), __sizes[__n8(b) % 8]); return a; } }),
  (a, b) => ({ toString() { __transfer(__shared()); return String(b); } }),
  (a, b) => { const r = __rabOf(__n8(a) & 0xf8, 64), v = new __views[__n8(b) % 8](r);
              __transfer(r, __n8(b) & 8 ? 0 : undefined); return v; },
  (a, b) => __transfer(__rabOf(32, 64), __sizes[__n8(a) % 8]),
  (a, b) => { const r = __rabOf(32, 64), n = __n8(a) & 0x3f;
              return r.transferToFixedLength ? r.transferToFixedLength(n) : r.slice(0, n); },
  (a, b) => { const r = __rabOf(32, 32), c = r.slice(0);
              const i = r.transferToImmutable ? r.transferToImmutable() : r;
              if (i !== r) __immutables.push([i, c]);
              return __n8(a) & 1 ? new Uint8Array(i, __n8(b) & 15) : i; },
  (a, b) => { let s; try { s = new SharedArrayBuffer(16, { maxByteLength: 64 }); }
              catch (e) { s = new SharedArrayBuffer(16); }
              if (s.growable) s.grow(16 + (__n8(b) & 0x30));
              return __n8(a) & 1 ? new Uint8Array(s) : s; },
  // Keys whose measuring reaches the accessors (or, detached, the engine's
  // TypeError and Error.prepareStackTrace) that methods_fuzz replaces before
  // the import; each arms them first (__arm, kHostileBuiltins).
  (a, b) => { __arm(a); return new DataView(new Uint8Array(16 + (__n8(b) & 15)).fill(5).buffer); },
  (a, b) => { __arm(a); return new Uint8Array(new Uint8Array(32).fill(5).buffer, __n8(b) & 15, 16); },
  (a, b) => { __arm(a); const v = new __views[__n8(b) % 8](new ArrayBuffer(32)); __detach(v.buffer);
              return v; },
])JS";

// Helpers of the factories for resizable buffers. Where the engine has no
// resize() or transfer() (feature-tested here), they make fixed buffers and
// detach instead, so that an input builds comparable values on every engine.
// __rab is the input's resizable buffer, made from __ab's bytes on first use
// and dropped when the input ends.
constexpr char kHelpers[] = R"JS(
var __rab;
// Immutable buffers the input made, each with a copy of its bytes.
var __immutables = [];
var __resizable = typeof ArrayBuffer.prototype.resize === 'function';
var __transferable = typeof ArrayBuffer.prototype.transfer === 'function';
var __views = [Uint8Array, Int8Array, Uint8ClampedArray, Uint16Array, Int32Array, Float64Array,
               BigInt64Array, DataView];
// The sizes a 32-byte buffer is resized to: a view from byte 8 lies out of
// bounds below 8 bytes (length-tracking) or 24 (16 bytes, fixed).
var __sizes = [0, 4, 8, 12, 24, 32, 48, 64];
function __n8(x) { return (Number(x) >>> 0) & 0xff; }
// A buffer of n bytes that can grow to m bytes: __ab's first bytes, 0xa5 after them.
function __rabOf(n, m) {
  const r = new ArrayBuffer(n, { maxByteLength: n > m ? n : m });
  const u = new Uint8Array(r), k = __ab.byteLength < n ? __ab.byteLength : n;
  u.fill(0xa5);
  if (k) u.set(new Uint8Array(__ab, 0, k));
  return r;
}
// At least 32 bytes and whole 8-byte elements; a new one once an earlier
// call transferred it away.
function __shared() {
  if (__rab === undefined || __rab.detached === true) {
    const n = __ab.byteLength < 32 ? 32 : (__ab.byteLength + 7) & ~7;
    __rab = __rabOf(n, n + 32);
  }
  return __rab;
}
// b resized to n bytes (at most its maximum); a fixed or detached b stays.
// __mutated() tells the target that a buffer changed.
function __resize(b, n) {
  if (__resizable && b.resizable) {
    __mutated();
    try { b.resize(n < b.maxByteLength ? n : b.maxByteLength); } catch (e) {}
  }
  return b;
}
// b detached, its bytes handed to a new buffer of n bytes (b's length if undefined).
function __transfer(b, n) {
  __mutated();
  if (__transferable) return b.transfer(n);
  const c = b.slice(0, n);
  __detach(b);
  return c;
}
// The byteLength getters of the built-ins, taken before any input runs.
var __byteLengths = [ArrayBuffer.prototype, Object.getPrototypeOf(Int8Array.prototype),
                     DataView.prototype, globalThis.SharedArrayBuffer && SharedArrayBuffer.prototype]
  .filter((p) => p).map((p) => Object.getOwnPropertyDescriptor(p, 'byteLength').get);
// The bytes the module reads from v as an ArrayBuffer argument: none from a
// primitive, a buffer's or view's byteLength (a view detached or out of
// bounds has none); -1 for other objects (array-likes, Proxies) and where
// the engine cannot tell (older ones throw for a detached buffer). Runs no
// script of the input.
function __bytes(v) {
  if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return 0;
  for (const get of __byteLengths) {
    try { return get.call(v); } catch (e) {}
  }
  return ArrayBuffer.isView(v) ? 0 : -1;
}
// Whether every immutable buffer of the input still holds its bytes; forgets them.
function __intact() {
  const list = __immutables;
  __immutables = [];
  return list.every(([i, c]) => {
    const x = new Uint8Array(i), y = new Uint8Array(c);
    return x.length === y.length && x.every((e, k) => e === y[k]);
  });
}
// A view over r (grown to 32 bytes first if an earlier call shrank it), then
// r resized to __sizes[b % 8] bytes and, if b has bit 3, back to 32. Bits of
// a: 0-2 the view's constructor, 3 a fixed 16 bytes (else length-tracking),
// 4 from byte 0 (else 8).
function __view(a, b, r) {
  const s = __n8(a), t = __n8(b), V = __views[s % 8], off = s & 16 ? 0 : 8;
  if (r.byteLength < 32) __resize(r, 32);
  const v = s & 8 ? new V(r, off, 16 / (V.BYTES_PER_ELEMENT || 1)) : new V(r, off);
  __resize(r, __sizes[t % 8]);
  if (t & 8) __resize(r, 32);
  return v;
}
)JS";

// make reduces an input byte modulo kKindCount to one of these, so the order is part of the input
// format: inserting a kind changes how existing inputs decode. With 16 kinds, each is chosen by
// exactly 16 of the 256 byte values.
enum Kind : uint8_t {
  kUndefined,
  kNull,
  kBool,
  kInt32,
  kNumber,
  kDouble,
  kString,
  kUtf16,  // primitives first
  kArray,
  kHoley,
  kArrayLike,
  kArrayBuffer,
  kDetached,
  kShared,
  kBigInt,
  kFactory,
  kKindCount
};
// The kinds before kArray never call make again, which is what ends the recursion. A kind that
// nests values must therefore stay at or after kArray. kBigInt also comes later, so no BigInt is
// made at depth 0.
constexpr uint8_t kPrimitiveKinds = kArray;

}  // namespace

// On failure the script exception is left pending in the context, and only the returned text tells
// which of the two scripts failed.
const char *Values::init(JSContext *ctx) {
  ctx_ = ctx;
  JSValue global = JS_GetGlobalObject(ctx_);
  JSValue string_ctor = JS_GetPropertyStr(ctx_, global, "String");
  // Fetched once, before any script of the input runs, so that an input which replaces
  // String.fromCharCode does not change how kUtf16 builds its strings. The function holds its own
  // reference, so the constructor and the global object can be freed right after.
  from_char_code_ = JS_GetPropertyStr(ctx_, string_ctor, "fromCharCode");
  JS_FreeValue(ctx_, string_ctor);
  JS_FreeValue(ctx_, global);
  // The length leaves out the literal's terminating NUL, which JS_Eval still expects to find just
  // behind the source. Global evaluation turns the helpers' var and function declarations into
  // properties of the global object, where the factories find them by name.
  JSValue h = JS_Eval(ctx_, kHelpers, sizeof kHelpers - 1, "<helpers>", JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(h)) return "the helpers do not compile";
  JS_FreeValue(ctx_, h);

  // The script is a single array literal, so its completion value is the array of functions.
  // Nothing in them runs yet: a name such as __rabOf or __ab is looked up only when a factory is
  // called.
  factories_ = JS_Eval(ctx_, kFactories, sizeof kFactories - 1, "<factories>", JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(factories_)) return "the factories do not compile";
  JSValue n = JS_GetPropertyStr(ctx_, factories_, "length");
  int32_t count = 0;
  JS_ToInt32(ctx_, &count, n);
  JS_FreeValue(ctx_, n);
  // Each lookup returns a new reference, so the list owns its functions separately from factories_
  // and release frees both. One input byte selects a factory, so entries past the 256th would
  // never be chosen.
  for (int32_t i = 0; i < count; i++)
    factory_list_.push_back(JS_GetPropertyUint32(ctx_, factories_, i));
  return nullptr;
}

// QuickJS expects every value to be freed before its context and runtime are. Resetting the
// members to JS_UNDEFINED and emptying the list makes a second call free nothing twice.
void Values::release() {
  for (JSValue &f : factory_list_) JS_FreeValue(ctx_, f);
  factory_list_.clear();
  JS_FreeValue(ctx_, factories_);
  JS_FreeValue(ctx_, from_char_code_);
  factories_ = from_char_code_ = JS_UNDEFINED;
}

// Reads the kind first and the payload after it, so the same bytes give the same sequence of
// kinds. Every nested call passes depth - 1, which bounds the nesting; the element counts below
// bound the width, at most 15 for an array and 7 for a holey array or array-like.
JSValue Values::make(Input &in, int depth) {
  uint8_t kind = in.u8() % kKindCount;
  // Folds the kind instead of reading another byte. At depth 0 the byte 11, otherwise
  // kArrayBuffer, gives 11 % 8 = 3, which is kInt32.
  if (depth <= 0) kind %= kPrimitiveKinds;
  JSValue v = JS_UNDEFINED;
  switch (kind) {
    case kUndefined:
      break;
    case kNull:
      v = JS_NULL;
      break;
    case kBool:
      v = JS_NewBool(ctx_, in.u8() & 1);
      break;
    case kInt32:
      // The 32 bits are read as signed before folding, so 0xffffffff gives -1. Magnitudes above 64
      // MiB stay, as fold leaves them alone.
      v = number(fold(static_cast<int32_t>(in.u32())));
      break;
    case kNumber:
      // Not folded: the table holds sizes such as 16777217 on purpose, and fold would turn that
      // one into 1.
      v = number(kNumbers[in.u8() % kNumberCount]);
      break;
    case kDouble: {
      // Any 64-bit pattern is taken as a double, including NaNs, infinities and subnormals. memcpy
      // copies the bits without breaking the aliasing rules.
      uint64_t bits = in.u64();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      v = number(fold(d));
      break;
    }
    case kString: {
      // The size is passed explicitly, so NUL bytes stay inside the string. The bytes need not be
      // valid UTF-8.
      std::string s = in.bytes(in.u8());
      v = JS_NewStringLen(ctx_, s.data(), s.size());
      break;
    }
    case kUtf16: {
      // Up to 31 UTF-16 code units. Going through fromCharCode allows lone surrogates in any
      // position. The units are plain ints without a reference count, so nothing has to be freed
      // after the call.
      int n = in.u8() % 32;
      std::vector<JSValue> units;
      for (int i = 0; i < n; i++) units.push_back(JS_NewInt32(ctx_, in.u16()));
      v = JS_Call(ctx_, from_char_code_, JS_UNDEFINED, n, units.data());
      break;
    }
    case kArray: {
      // The elements are made even if the array could not be allocated, so the input is consumed
      // in the same way in both cases.
      int n = in.u8() % 16;
      v = JS_NewArray(ctx_);
      for (int i = 0; i < n; i++) {
        JSValue e = make(in, depth - 1);
        // JS_SetPropertyUint32 takes over the reference to the element even when it fails; only an
        // element that was never handed over is freed here.
        if (!JS_IsException(v))
          JS_SetPropertyUint32(ctx_, v, static_cast<uint32_t>(i), e);
        else
          JS_FreeValue(ctx_, e);
      }
      break;
    }
    case kHoley:
    // Both kinds set a length first and a few scattered elements after it. kHoley does so on a
    // real array, where the engine keeps length and elements consistent; kArrayLike uses a plain
    // object, whose length can be anything and need not fit its elements.
    case kArrayLike: {
      JSValue length;
      // For kHoley this is the length itself, 0 to 255. For kArrayLike the top bit asks for an
      // arbitrary made value, and otherwise the byte indexes the number table: 81 gives 81 % 50 =
      // 31, which is 1e9.
      uint8_t sel = in.u8();
      if (kind == kHoley)
        length = JS_NewInt32(ctx_, sel);
      else if (sel & 0x80)
        length = make(in, depth - 1);
      else
        length = number(kNumbers[sel % kNumberCount]);
      v = kind == kHoley ? JS_NewArray(ctx_) : JS_NewObject(ctx_);
      if (JS_IsException(v))
        JS_FreeValue(ctx_, length);
      else
        JS_SetPropertyStr(ctx_, v, "length", length);  // may throw for an array: ignored
      int n = in.u8() % 8;
      for (int i = 0; i < n; i++) {
        // The index is independent of the length. On a real array of length 3, setting index 200
        // raises the length to 201 and leaves holes; on an array-like the length property stays as
        // it was.
        uint32_t index = in.u8();
        JSValue e = make(in, depth - 1);
        if (!JS_IsException(v))
          JS_SetPropertyUint32(ctx_, v, index, e);
        else
          JS_FreeValue(ctx_, e);
      }
      break;
    }
    case kArrayBuffer:
    case kDetached: {
      std::string s = in.bytes(in.u8());
      // The engine copies the bytes, so the buffer does not depend on the local string. A detached
      // buffer is first built with its content and then emptied, so its byteLength is 0 whatever
      // was read.
      v = JS_NewArrayBufferCopy(ctx_, reinterpret_cast<const uint8_t *>(s.data()), s.size());
      if (kind == kDetached && !JS_IsException(v)) JS_DetachArrayBuffer(ctx_, v);
      break;
    }
    case kShared: {
      JSValue global = JS_GetGlobalObject(ctx_);
      // Hands out a new reference to the same buffer each time, so two arguments of one call can
      // be the same object or overlap through views.
      v = JS_GetPropertyStr(ctx_, global, "__ab");
      JS_FreeValue(ctx_, global);
      break;
    }
    case kBigInt:
      v = JS_NewBigInt64(ctx_, static_cast<int64_t>(in.u64()));
      break;
    case kFactory: {
      // With no factories no selector byte is read, which also avoids a modulo by zero; the two
      // arguments are still made below.
      size_t f = factory_list_.empty() ? 0 : in.u8() % factory_list_.size();
      // A braced list is evaluated left to right, so a is always read from the input before b. As
      // arguments of a function call the two would have no fixed order, and an input could decode
      // differently between compilers.
      JSValue ab[2] = {make(in, depth - 1), make(in, depth - 1)};
      if (tracing()) std::fprintf(stderr, "  value: factory %zu\n", f);
      // The factory may convert its arguments, for instance with Number(a), and these can be
      // values of other factories. So script that detaches __ab or calls a method through __call
      // can already run while a value is being made. JS_Call only borrows the arguments, so they
      // are freed here.
      if (!factory_list_.empty()) v = JS_Call(ctx_, factory_list_[f], JS_UNDEFINED, 2, ab);
      JS_FreeValue(ctx_, ab[0]);
      JS_FreeValue(ctx_, ab[1]);
      break;
    }
    default:
      break;
  }
  // A value that cannot be built (a throwing factory, memory pressure,
  // spent interrupt budget) is undefined.
  if (JS_IsException(v)) {
    // Takes the exception out of the context and makes it ours to free. This has to come before
    // the tracing code, which calls into the engine again.
    JSValue ex = JS_GetException(ctx_);
    if (tracing()) {
      // The factories throw Errors and numbers; their message is a data property.
      JSValue m = JS_IsObject(ex) ? JS_GetPropertyStr(ctx_, ex, "message") : JS_DupValue(ctx_, ex);
      // The result is null if the conversion itself throws, as it does for a symbol; the trace
      // then prints a question mark.
      const char *text = JS_ToCString(ctx_, m);
      std::fprintf(stderr, "  value: not made (%s), undefined instead\n", text ? text : "?");
      JS_FreeCString(ctx_, text);
      JS_FreeValue(ctx_, m);
      // Drops whatever reading or converting the message may have thrown in turn.
      JS_FreeValue(ctx_, JS_GetException(ctx_));
    }
    JS_FreeValue(ctx_, ex);
    v = JS_UNDEFINED;
  }
  // Setting properties may have thrown (a frozen array, a length out of range).
  JSValue stale = JS_GetException(ctx_);
  // Fetching the exception already cleared it, and this releases the reference. With nothing
  // pending the fetched value is a plain one that holds no reference, so no test is needed.
  JS_FreeValue(ctx_, stale);
  return v;
}

// The original line's JS_NewFloat64 converts to int32_t before checking
// the range (undefined for NaN, infinities and |d| >= 2^31), so numbers are
// made here: an int when d is one, else a float64.
JSValue Values::number(double d) {
  // The range test comes first because converting an out-of-range double to int32_t is undefined
  // behaviour; NaN fails it as well. 2147483647.0 becomes an int, while 2147483648.0, 16.9 and
  // -0.0 go on as float64. An int has no negative zero, hence the signbit test.
  if (d >= INT32_MIN && d <= INT32_MAX && d == std::trunc(d) && !(d == 0 && std::signbit(d)))
    return JS_NewInt32(ctx_, static_cast<int32_t>(d));
  return test_support::new_float64(ctx_, d);
}

}  // namespace fuzz
