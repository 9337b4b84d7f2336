// The argument and result conversions every handler uses, driven directly
// with values made by the engine.
#include <cstring>
#include <string>
#include <vector>

#include "alloc_hooks.hpp"
#include "js_harness.hpp"
#include "module/convert.hpp"

namespace {

class ConversionsTest : public JsTest {
 protected:
  // Evaluates a global script expression into a value the caller frees.
  JSValue value(const std::string &expr) {
    JSValue v = JS_Eval(ctx_, expr.c_str(), expr.size(), "<value>", JS_EVAL_TYPE_GLOBAL);
    EXPECT_FALSE(JS_IsException(v)) << expr;
    return v;
  }

  // Reads expr as a byte array: its bytes, or "exception".
  std::string byte_array(const std::string &expr) {
    JSValue v = value(expr);
    cc::ByteArray bytes;
    bool ok = cc::to_byte_array(ctx_, v, bytes);
    JS_FreeValue(ctx_, v);
    return ok ? hex(bytes.bytes(), bytes.size) : take_exception();
  }

  // Reads expr as an ArrayBuffer argument: the bytes it borrows, or "exception".
  std::string binary(const std::string &expr) {
    JSValue v = value(expr);
    std::string out;
    {
      cc::BinaryArg arg;
      if (arg.resolve(ctx_, v)) {
        cc::ArrayBufferRef ref = arg.borrow();
        out = hex(ref.data, ref.size);
      } else {
        out = take_exception();
      }
    }
    JS_FreeValue(ctx_, v);
    return out;
  }

  // The bytes the fake device's MD5 operation was last given.
  std::string md5_input() {
    std::vector<fake::Call> calls = fake::calls_of(fake::Op::md5_hash);
    if (calls.empty()) return "no call";
    return hex(calls.back().bytes[0].data(), calls.back().bytes[0].size());
  }

  // The bytes arrayBufferRsaDecrypt last handed on, from the hexadecimal
  // text the fake RSA operation was given.
  std::string rsa_input() {
    std::vector<fake::Call> calls = fake::calls_of(fake::Op::rsa_decrypt);
    if (calls.empty()) return "no call";
    const std::vector<uint8_t> &text = calls.back().bytes[0];
    std::string s;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
      s += std::string(i ? " " : "") + char(text[i]) + char(text[i + 1]);
    return "[" + s + "]";
  }

  // Whether the engine has the feature: a method of ArrayBuffer.prototype
  // (resize, transfer) or a property of Error (prepareStackTrace). Asked in
  // a script, so that the module is not imported for it.
  bool has(const char *feature) {
    const std::string f = feature;
    JSValue v =
        value(f == "prepareStackTrace" ? "'prepareStackTrace' in Error"
                                       : "typeof ArrayBuffer.prototype." + f + " === 'function'");
    const bool found = JS_ToBool(ctx_, v) == 1;
    JS_FreeValue(ctx_, v);
    return found;
  }

  // A fresh runtime and context, where the module is not imported yet.
  void restart() {
    TearDown();
    SetUp();
  }

  std::string take_exception() {
    JSValue ex = JS_GetException(ctx_);
    bool any = !cc::engine::is_no_exception(ex);
    JS_FreeValue(ctx_, ex);
    return any ? "exception" : "failed without an exception";
  }

  bool exception_pending() {
    JSValue ex = JS_GetException(ctx_);
    bool any = !cc::engine::is_no_exception(ex);
    JS_FreeValue(ctx_, ex);
    return any;
  }

  static std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
      if (i) s += ' ';
      s += digits[p[i] >> 4];
      s += digits[p[i] & 15];
    }
    return "[" + s + "]";
  }
};

TEST_F(ConversionsTest, ByteArrayReadsLowEightBitsOfEachElement) {
  struct Case {
    const char *expr;
    const char *bytes;
  } cases[] = {
      {"[0x61, 256, -1, '7', null]", "[61 00 ff 07 00]"},
      {"[1.9, -1.9, 0x1ff, 2**32 + 3, NaN, Infinity]", "[01 ff ff 03 00 00]"},
      {"[undefined, {}, 'x', [5], true]", "[00 00 00 05 01]"},
      {"new Array(3)", "[00 00 00]"},               // holes read as 0
      {"({length: 2, 0: 7, 1: 8})", "[07 08]"},     // any array-like
      {"({length: '2', 0: 9})", "[09 00]"},         // length converts
      {"'ab'", "[00 00]"},                          // a string's chars are not numbers
      {"[1n, -2n, 2n ** 70n + 3n]", "[01 fe 03]"},  // a BigInt's low 8 bits too
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(byte_array(c.expr), c.bytes);
  }
}

TEST_F(ConversionsTest, ByteArrayOfBinaryDataIsTheBytesItViews) {
  struct Case {
    const char *expr;
    const char *bytes;
  } cases[] = {
      {"new Uint8Array([1, 2, 250])", "[01 02 fa]"},
      {"new Uint8Array([1, 2, 3, 4, 5]).subarray(1, 4)", "[02 03 04]"},  // offset and length
      {"new Int8Array([-1, 127, -128])", "[ff 7f 80]"},
      {"new Uint8ClampedArray([300, -5, 7])", "[ff 00 07]"},
      {"new Uint8Array([5, 6, 7]).buffer", "[05 06 07]"},
      {"new Uint16Array([0x0102]).buffer", "[02 01]"},  // the memory, in order
      {"new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)", "[02 03]"},
      {"new DataView(new ArrayBuffer(2))", "[00 00]"},
      {"new SharedArrayBuffer(3)", "[00 00 00]"},
      {"new ArrayBuffer(0)", "[]"},
      // The engine's own range, whatever the view's properties say.
      {"Object.defineProperty(new Uint8Array([1, 2]), 'length', {value: 5})", "[01 02]"},
      // Wider elements: each element's low 8 bits, as for an Array.
      {"new Uint16Array([0x1ff, 2, 0x300])", "[ff 02 00]"},
      {"new Int32Array([-1, 256, 65])", "[ff 00 41]"},
      {"new Float64Array([1.9, -1, 256, NaN])", "[01 ff 00 00]"},
      {"new Uint32Array([1, 2, 3, 4]).subarray(2)", "[03 04]"},
      {"new BigInt64Array([1n, -1n, 263n])", "[01 ff 07]"},
      {"new BigUint64Array([2n ** 64n - 2n])", "[fe]"},
      // Detached buffers hold nothing.
      {"(() => { const b = new ArrayBuffer(4); detach(b); return b; })()", "[]"},
      {"(() => { const u = new Uint8Array(4); detach(u.buffer); return u; })()", "[]"},
      {"(() => { const u = new Uint16Array(4); detach(u.buffer); return u; })()", "[]"},
      {"(() => { const v = new DataView(new ArrayBuffer(4)); detach(v.buffer); return v; })()",
       "[]"},
      // Something shaped like a view is not one: it is read as an array-like.
      {"({buffer: new ArrayBuffer(2), byteOffset: 0, byteLength: 2})", "[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(byte_array(c.expr), c.bytes);
  }
}

TEST_F(ConversionsTest, ByteArrayOfBinaryDataBeyondTheBoundIsAnError) {
  EXPECT_EQ(js("c.md5Hash(new Uint8Array(64 * 1024 * 1024 + 1))"),
            "throws: RangeError: byte array of 67108865 bytes is longer than 67108864");
  EXPECT_TRUE(fake::calls_of(fake::Op::md5_hash).empty());
}

TEST_F(ConversionsTest, ByteArrayOfExactlyTheBoundIsRead) {
  EXPECT_EQ(js("c.md5Hash(new Uint8Array(64 * 1024 * 1024)).length"), "16");
  ASSERT_EQ(fake::calls_of(fake::Op::md5_hash).size(), 1u);
  EXPECT_EQ(fake::calls_of(fake::Op::md5_hash)[0].bytes[0].size(), 64u * 1024 * 1024);
}

TEST_F(ConversionsTest, ByteArrayWithoutUsableLengthIsEmpty) {
  const char *cases[] = {
      "undefined",
      "null",
      "42",
      "({})",
      "({length: -1})",
      "({length: NaN})",
      "({length: 0.9})",
      "({length: -Infinity})",
  };
  for (const char *expr : cases) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(byte_array(expr), "[]");
  }
}

TEST_F(ConversionsTest, ByteArrayTooLongToReadIsAnError) {
  // A length is read as the language reads array lengths, never wrapped to
  // 32 bits: above the 64 MiB bound nothing is allocated or looped over, and
  // the method does not go on as if it had been given fewer bytes.
  struct Case {
    const char *expr;
    const char *count;
  } cases[] = {
      {"({length: 64 * 1024 * 1024 + 1})", "67108865"},
      {"({length: 2**31 - 1})", "2147483647"},
      {"({length: 2**31})", "2147483648"},
      {"({length: 2**32 + 5})", "4294967301"},
      {"({length: 2**53})", "9007199254740991"},
      {"({length: Infinity})", "9007199254740991"},
      {"({length: '1e10'})", "10000000000"},
      {"new Array(2**32 - 1)", "4294967295"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(js(std::string("c.md5Hash(") + c.expr + ")"),
              std::string("throws: RangeError: byte array of ") + c.count +
                  " elements is longer than 67108864");
    EXPECT_TRUE(fake::calls_of(fake::Op::md5_hash).empty());
  }
}

TEST_F(ConversionsTest, ByteArrayThatCannotBeAllocatedIsTheEnginesOutOfMemoryError) {
  alloc_hooks::fail_size(4321);
  EXPECT_EQ(js("c.calculateBcc({length: 4321})"), "throws: InternalError: out of memory");
  EXPECT_TRUE(fake::calls_of(fake::Op::calculate_bcc).empty());
  EXPECT_EQ(js("c.calculateBcc({length: 4320})"), "0");  // other sizes are allocated
  ASSERT_EQ(fake::calls_of(fake::Op::calculate_bcc).size(), 1u);
  EXPECT_EQ(fake::calls_of(fake::Op::calculate_bcc)[0].bytes[0].size(), 4320u);
}

TEST_F(ConversionsTest, ByteArrayPropagatesThrowingConversions) {
  const char *cases[] = {
      "({length: Symbol()})",
      "({get length() { throw new Error('length'); }})",
      "({length: 2, 0: 1, get 1() { throw new Error('element'); }})",
      "[1, Symbol()]",
      "[{ valueOf() { throw new Error('valueOf'); } }]",
      "new Proxy([1, 2], { get() { throw new Error('trap'); } })",
  };
  for (const char *expr : cases) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(byte_array(expr), "exception");
  }
}

TEST_F(ConversionsTest, StringReadsUtf8UpToTheFirstNul) {
  struct Case {
    const char *expr;
    const char *text;
    size_t size;
  } cases[] = {
      {"'h\\u00e9llo'", "h\xc3\xa9llo", 6},
      {"'a\\0b'", "a", 1},
      {"undefined", "undefined", 9},
      {"12.5", "12.5", 4},
      {"({ toString() { return 'obj'; } })", "obj", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    JSValue v = value(c.expr);
    cc::CString s;
    ASSERT_TRUE(cc::to_string(ctx_, v, s));
    EXPECT_STREQ(s.get(), c.text);
    EXPECT_EQ(s.size(), c.size);
    JS_FreeValue(ctx_, v);
  }
}

TEST_F(ConversionsTest, StringPropagatesThrowingConversions) {
  for (const char *expr : {"Symbol('s')", "({ toString() { throw new Error('no'); } })"}) {
    SCOPED_TRACE(expr);
    JSValue v = value(expr);
    cc::CString s;
    EXPECT_FALSE(cc::to_string(ctx_, v, s));
    EXPECT_EQ(s.get(), nullptr);
    EXPECT_TRUE(exception_pending());
    JS_FreeValue(ctx_, v);
  }
}

TEST_F(ConversionsTest, IntegersFollowToInt32) {
  struct Case {
    const char *expr;
    int32_t i32;
    uint32_t u32;
  } cases[] = {
      {"12", 12, 12},      {"'34'", 34, 34}, {"-1", -1, 4294967295u},
      {"2**32 + 5", 5, 5}, {"NaN", 0, 0},    {"undefined", 0, 0},
      {"3.99", 3, 3},      {"null", 0, 0},   {"2**31", INT32_MIN, 2147483648u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    JSValue v = value(c.expr);
    int32_t i = 7;
    uint32_t u = 7;
    EXPECT_TRUE(cc::to_int32(ctx_, v, i));
    EXPECT_TRUE(cc::to_uint32(ctx_, v, u));
    EXPECT_EQ(i, c.i32);
    EXPECT_EQ(u, c.u32);
    JS_FreeValue(ctx_, v);
  }
  JSValue sym = value("Symbol()");
  int32_t i = 7;
  EXPECT_FALSE(cc::to_int32(ctx_, sym, i));
  EXPECT_TRUE(exception_pending());
  JS_FreeValue(ctx_, sym);
}

TEST_F(ConversionsTest, ArrayBufferArgumentIsTheBytesABufferHoldsOrAViewViews) {
  struct Case {
    const char *expr;
    const char *bytes;
  } cases[] = {
      {"new Uint8Array([1, 2, 3]).buffer", "[01 02 03]"},
      {"new ArrayBuffer(0)", "[]"},
      {"new SharedArrayBuffer(2)", "[00 00]"},
      {"new Uint8Array([1, 2, 3, 4, 5]).subarray(1, 4)", "[02 03 04]"},
      {"new Int8Array([-1])", "[ff]"},
      {"new Uint16Array([0x0102, 0x0304])", "[02 01 04 03]"},  // raw bytes, any element type
      {"new Float32Array([1])", "[00 00 80 3f]"},
      {"new DataView(new Uint8Array([9, 8, 7, 6]).buffer, 1, 2)", "[08 07]"},
      {"(() => { const b = new ArrayBuffer(4); detach(b); return b; })()", "[]"},
      {"(() => { const u = new Uint8Array(4); detach(u.buffer); return u; })()", "[]"},
      {"(() => { const v = new DataView(new ArrayBuffer(4)); detach(v.buffer); return v; })()",
       "[]"},
      // Arrays and other array-likes of numbers, read as byte arrays.
      {"[1, 2, 0x1ff]", "[01 02 ff]"},
      {"({length: 2, 0: 7, 1: 300})", "[07 2c]"},
      {"({buffer: new ArrayBuffer(2), byteOffset: 0, byteLength: 2})", "[]"},  // no length
      {"undefined", "[]"},
      {"'text'", "[]"},  // strings are no bytes here
      {"42", "[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(binary(c.expr), c.bytes);
    EXPECT_FALSE(exception_pending()) << "the engine's TypeError must be cleared";
  }
}

TEST_F(ConversionsTest, ViewsOfAResizedBufferGiveTheBytesTheyViewNow) {
  if (!has("resize")) GTEST_SKIP() << "no resizable ArrayBuffers";
  // rab(n): a resizable buffer of the n bytes 1, 2, 3, ... that may grow to
  // 16; after(b, n, v): v, once b has been resized to n bytes.
  run_script(
      "globalThis.rab = (n) => { const b = new ArrayBuffer(n, {maxByteLength: 16});"
      "  new Uint8Array(b).forEach((_, i, u) => { u[i] = i + 1; }); return b; };"
      "globalThis.after = (b, n, v) => { b.resize(n); return v; };");
  struct Case {
    const char *expr;
    const char *bytes;                 // as an ArrayBuffer argument
    const char *byte_array = nullptr;  // as a byte array, where it differs (wider elements)
  } cases[] = {
      // A view that follows its buffer's length...
      {"(b => after(b, 5, new Uint8Array(b)))(rab(8))", "[01 02 03 04 05]"},
      {"(b => after(b, 5, new Uint8Array(b, 2)))(rab(8))", "[03 04 05]"},
      {"(b => after(b, 3, new Uint8Array(b, 4)))(rab(8))", "[]"},  // shrunk below its offset
      {"(b => after(b, 4, new Uint8Array(b, 4)))(rab(8))", "[]"},  // and to its offset
      {"(b => { const u = after(b, 4, new Uint8Array(b)); u[2] = 9; u[3] = 8; return u; })(rab(2))",
       "[01 02 09 08]"},  // grown, then written
      {"(b => after(b, 5, new Uint16Array(b)))(rab(8))", "[01 02 03 04]", "[01 03]"},
      {"(b => after(b, 12, new Uint16Array(b, 2)))(rab(4))", "[03 04 00 00 00 00 00 00 00 00]",
       "[03 00 00 00 00]"},
      // ... a fixed-length one, out of bounds and back ...
      {"(b => after(b, 4, new Uint8Array(b, 0, 6)))(rab(8))", "[]"},
      {"(b => after(b, 8, after(b, 4, new Uint8Array(b, 0, 6))))(rab(8))", "[01 02 03 04 00 00]"},
      {"(b => after(b, 12, new Uint8Array(b, 2, 3)))(rab(8))", "[03 04 05]"},
      {"(b => after(b, 4, new Uint16Array(b, 0, 3)))(rab(8))", "[]"},
      // ... DataViews of either kind, and the buffer itself.
      {"(b => after(b, 5, new DataView(b, 1)))(rab(8))", "[02 03 04 05]"},
      {"(b => after(b, 10, new DataView(b, 6)))(rab(8))", "[07 08 00 00]"},
      {"(b => after(b, 4, new DataView(b, 0, 6)))(rab(8))", "[]"},
      {"(b => after(b, 8, after(b, 4, new DataView(b, 2, 3))))(rab(8))", "[03 04 00]"},
      {"(b => after(b, 3, b))(rab(8))", "[01 02 03]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    const std::string as_bytes = c.byte_array ? c.byte_array : c.bytes;
    EXPECT_EQ(binary(c.expr), c.bytes);
    EXPECT_EQ(byte_array(c.expr), as_bytes);
    // Through the methods: each kind of argument reaches the device as that.
    EXPECT_EQ(js(std::string("c.md5Hash(") + c.expr + ").length"), "16");
    EXPECT_EQ(md5_input(), as_bytes);
    EXPECT_EQ(js(std::string("c.arrayBufferRsaDecrypt(") + c.expr + ", 'k')"), "null");
    EXPECT_EQ(rsa_input(), c.bytes);
  }
}

TEST_F(ConversionsTest, AViewWhoseBufferWasTransferredHoldsNoBytes) {
  // Some engines leave such a view's length as it was while its elements
  // point at freed memory: the module must never read them (the sanitizers
  // and valgrind check that nothing is read).
  if (!has("transfer")) GTEST_SKIP() << "no ArrayBuffer.prototype.transfer";
  for (const char *expr :
       {"(b => { const u = new Uint8Array(b); b.transfer(); return u; })(new ArrayBuffer(32))",
        "(b => { const u = new Uint16Array(b, 2); b.transfer(); return u; })(new ArrayBuffer(32))",
        "(b => { const v = new DataView(b); b.transfer(); return v; })(new ArrayBuffer(32))",
        "(b => { b.transfer(); return b; })(new ArrayBuffer(32))"}) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(binary(expr), "[]");
    EXPECT_EQ(byte_array(expr), "[]");
    EXPECT_EQ(js(std::string("c.md5Hash(") + expr + ").length"), "16");
    EXPECT_EQ(md5_input(), "[]");
  }
}

TEST_F(ConversionsTest, ArgumentsAreMeasuredOnlyOnceAllAreResolved) {
  // Reading an array-like runs script, which may detach or resize another
  // argument's buffer: a buffer or view is measured and its memory taken
  // only after every argument was read.
  run("globalThis.data = new ArrayBuffer(64);"
      "globalThis.key = Object.defineProperty(Array(16).fill(1), 0, "
      "  { get() { detach(data); return 1; } });");
  JSValue global = JS_GetGlobalObject(ctx_);
  JSValue data = JS_GetPropertyStr(ctx_, global, "data");
  JSValue key = JS_GetPropertyStr(ctx_, global, "key");
  {
    cc::BinaryArg a, b;
    ASSERT_TRUE(a.resolve(ctx_, data));
    ASSERT_TRUE(b.resolve(ctx_, key));
    EXPECT_EQ(a.borrow().size, 0u);
    EXPECT_EQ(a.borrow().data, nullptr);
    EXPECT_EQ(b.borrow().size, 16u);
  }
  for (JSValue v : {data, key, global}) JS_FreeValue(ctx_, v);

  // Through the methods, under the sanitizers: nothing touches freed memory,
  // and each call answers for the bytes left when the key had been read.
  struct Case {
    const char *feature;  // what the engine needs; nullptr: any engine
    const char *data;     // made from b, a resizable buffer of the 32 bytes 1, 2, 3, ...
    const char *act;      // what the key's getter does to b
    const char *left;     // the data's bytes left, as a script expression
  } cases[] = {
      {nullptr, "new Uint8Array(b)", "detach(b)", "[]"},
      {nullptr, "new DataView(b, 4)", "detach(b)", "[]"},
      {nullptr, "b", "detach(b)", "[]"},
      {"transfer", "new Uint8Array(b)", "b.transfer()", "[]"},
      {"transfer", "new DataView(b, 4)", "b.transfer(40)", "[]"},
      {"resize", "new Uint8Array(b)", "b.resize(0)", "[]"},
      {"resize", "new Uint8Array(b, 8)", "b.resize(12)", "[9, 10, 11, 12]"},
      {"resize", "new Uint8Array(b)", "b.resize(48)", "all(32).concat(Array(16).fill(0))"},
      {"resize", "new DataView(b, 30)", "b.resize(40)", "[31, 32].concat(Array(8).fill(0))"},
      {"resize", "new Uint8Array(b, 0, 16)", "b.resize(8)", "[]"},
      {"resize", "b", "b.resize(3)", "[1, 2, 3]"},
  };
  run_script(
      "globalThis.all = (n) => Array.from({length: n}, (_, i) => i + 1);"
      "globalThis.buffer32 = () => {"
      "  const b = new ArrayBuffer(32, {maxByteLength: 48}); new Uint8Array(b).set(all(32));"
      "  return b; };");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.data) + " / " + c.act);
    if (c.feature && !has(c.feature)) continue;
    const std::string call =
        std::string("(() => { const b = buffer32(); const data = ") + c.data +
        "; const key = Object.defineProperty(Array(16).fill(5), 3, { get() { " + c.act +
        "; return 5; } }); ";
    EXPECT_EQ(js(call +
                 "return bytes(c.aes128Pkcs7PaddingEncode(data, key)).join() === "
                 "bytes(c.aes128Pkcs7PaddingEncode(ab(" +
                 c.left + "), Array(16).fill(5))).join(); })()"),
              "true");
    // Decoding deciphers the bytes left in place; none of them is a padded
    // message, so the answer is empty.
    EXPECT_EQ(js(call + "return c.aes128Pkcs7PaddingDecode(data, key).byteLength; })()"), "0");
  }
}

TEST_F(ConversionsTest, ScriptsCannotChangeHowAViewIsRead) {
  // The engine's own accessors were taken when the module was imported: a
  // view's own properties, replaced globals and redefined prototype
  // accessors change nothing. Each change stays for the cases after it.
  struct Case {
    const char *change;
    const char *arg;
    const char *bytes;
  } cases[] = {
      {"", "Object.defineProperty(new Uint8Array([1, 2, 3]), 'byteLength', {value: 1})",
       "[01 02 03]"},
      {"",
       "Object.defineProperties(new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2), {"
       "  byteOffset: {value: 0}, buffer: {value: new ArrayBuffer(9)},"
       "  byteLength: {get() { throw new Error('own'); }}})",
       "[02 03]"},
      {"delete ArrayBuffer.isView;", "new DataView(new Uint8Array([5, 6]).buffer)", "[05 06]"},
      {"ArrayBuffer.isView = () => false;", "new Uint8Array([4, 5, 6]).subarray(1)", "[05 06]"},
      {"Object.defineProperty(Object.getPrototypeOf(Uint8Array.prototype), 'byteLength',"
       "  {get() { return 40; }});",
       "new Uint8Array([1, 2, 3, 4]).subarray(1, 3)", "[02 03]"},
      {"Object.defineProperty(Object.getPrototypeOf(new DataView(new ArrayBuffer(1))), "
       "  'byteLength', {get() { return 1; }});",
       "new DataView(new Uint8Array([7, 8, 9]).buffer, 1)", "[08 09]"},
      {"globalThis.View = DataView; globalThis.DataView = globalThis.ArrayBuffer = function () {};",
       "new View(new Uint8Array([3, 4]).buffer)", "[03 04]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arg);
    run(c.change);
    EXPECT_EQ(js(std::string("c.md5Hash(") + c.arg + ").length"), "16");
    EXPECT_EQ(md5_input(), c.bytes);
    EXPECT_EQ(js(std::string("c.arrayBufferRsaDecrypt(") + c.arg + ", 'k')"), "null");
    EXPECT_EQ(rsa_input(), c.bytes);
  }
  // Array-likes are read through script, whose exceptions pass on.
  EXPECT_EQ(js("c.aes128Pkcs7PaddingEncode({length: 1, get 0() { throw new Error('element'); }})"),
            "throws: Error: element");
}

TEST_F(ConversionsTest, AccessorsReplacedBeforeTheImportAreNeverCalled) {
  // A script may replace the view accessors before its first import of the
  // module, and an engine error raised while an argument is measured may call
  // the script's Error hooks. No script may run once a handler holds a
  // pointer into an argument's bytes: each hook below counts its calls and
  // frees or shrinks the data argument's buffer, under the sanitizers.
  struct Hook {
    const char *feature;  // what the engine needs (see has()); nullptr: any engine
    const char *install;  // installs the hook; CALLED() counts and acts
    const char *key;      // a key whose measuring reaches the hook
    bool usable_key;      // false: the key holds no bytes, the ciphers answer empty
  } hooks[] = {
      {nullptr, "hookGetter(DataView.prototype, 'buffer')", "new DataView(key16())", true},
      {nullptr, "hookGetter(DataView.prototype, 'byteOffset')", "new DataView(key16())", true},
      {nullptr, "hookGetter(DataView.prototype, 'byteLength')", "new DataView(key16())", true},
      // A fixed-length view shorter than its buffer is measured by its accessor.
      {nullptr, "hookGetter(Object.getPrototypeOf(Uint8Array.prototype), 'byteLength')",
       "new Uint8Array(key16(32), 0, 16)", true},
      {nullptr, "hookMethod(ArrayBuffer, 'isView')", "new DataView(key16())", true},
      // The engine's TypeError for a detached key, raised while measuring it.
      {"prepareStackTrace", "Error.prepareStackTrace = (e, s) => { CALLED(); return ''; }",
       "detachedKey()", false},
      {"prepareStackTrace", "Error.stackTraceLimit = { valueOf() { CALLED(); return 10; } }",
       "detachedKey()", false},
  };
  struct Act {
    const char *feature;
    const char *act;  // done to b, the data argument's buffer
  } acts[] = {
      {nullptr, "detach(b)"},
      {"transfer", "b.transfer(1)"},
      {"resize", "b.resize(0)"},
  };
  // The data argument: a valid ciphertext of 40 bytes of 7 under the key of
  // sixteen 5s, viewed by a Uint8Array over a resizable buffer where there
  // are such. CALLED() acts on the buffer once, then only counts.
  const std::string helpers =
      "globalThis.calls = 0; globalThis.target = null;"
      "globalThis.key16 = (n = 16) => new Uint8Array(n).fill(5).buffer;"
      "globalThis.detachedKey = () => { const v = new DataView(key16()); detach(v.buffer); "
      "  return v; };"
      "globalThis.hookGetter = (o, name) => { const d = Object.getOwnPropertyDescriptor(o, name);"
      "  Object.defineProperty(o, name, { configurable: true,"
      "    get() { CALLED(); return d.get.call(this); } }); };"
      "globalThis.hookMethod = (o, name) => { const f = o[name];"
      "  o[name] = function (...a) { CALLED(); return f.apply(this, a); }; };"
      "globalThis.CALLED = () => { calls++; const b = target; target = null; if (b) ACT; };";
  for (const Act &a : acts) {
    for (const Hook &h : hooks) {
      SCOPED_TRACE(std::string(h.install) + " / " + a.act);
      restart();
      if ((a.feature && !has(a.feature)) || (h.feature && !has(h.feature))) continue;
      std::string act_script = helpers;
      act_script.replace(act_script.find("ACT"), 3, a.act);
      run_script(act_script + h.install + ";");
      // The first import happens here, after the hooks are in place.
      const std::string call =
          "(() => { const plain = new Uint8Array(40).fill(7);"
          "  const cipher = c.aes128Pkcs7PaddingEncode(plain.buffer, Array(16).fill(5));"
          "  const b = new ArrayBuffer(cipher.byteLength, {maxByteLength: 64});"
          "  new Uint8Array(b).set(new Uint8Array(cipher)); calls = 0; target = b;"
          "  const key = " +
          std::string(h.key) + "; const data = new Uint8Array(b);";
      EXPECT_EQ(js(call + "const out = c.aes128Pkcs7PaddingDecode(data, key);"
                          "return [calls, out.byteLength]; })()"),
                std::string("[0,") + (h.usable_key ? "40" : "0") + "]");
      EXPECT_EQ(js(call + "const out = c.aes128Pkcs7PaddingEncode(data, key);"
                          "return [calls, out.byteLength]; })()"),
                std::string("[0,") + (h.usable_key ? "64" : "0") + "]");
      EXPECT_EQ(js(call + "const out = c.arrayBufferRsaDecrypt(key, 'k');"
                          "return [calls, out]; })()"),
                "[0,null]");
      EXPECT_EQ(js(call + "c.md5Hash(key); return calls; })()"), "0");
    }
  }
}

TEST_F(ConversionsTest, AContextThatNeverImportedReadsViewsThroughTheEnginesAccessors) {
  // Conversions called in a context where the module was never imported,
  // after its script replaced the accessors, and a second context of a
  // runtime that did import it.
  const char *replace =
      "globalThis.calls = 0;"
      "for (const [o, names] of [[DataView.prototype, ['buffer', 'byteOffset', 'byteLength']],"
      "    [Object.getPrototypeOf(Uint8Array.prototype), ['byteLength', 'byteOffset']]])"
      "  for (const name of names) Object.defineProperty(o, name, {"
      "    get() { calls++; return name === 'buffer' ? new ArrayBuffer(64) : 1; } });"
      "ArrayBuffer.isView = () => { calls++; return false; };";
  const char *views[][2] = {
      {"new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)", "[02 03]"},
      {"new Uint8Array(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)", "[02 03]"},
  };
  run_script(replace);
  for (const auto &v : views) {
    SCOPED_TRACE(v[0]);
    EXPECT_EQ(binary(v[0]), v[1]);
    EXPECT_EQ(byte_array(v[0]), v[1]);
  }
  EXPECT_EQ(js("calls"), "0");  // the import of js() comes after the reads

  JSContext *other = JS_NewContext(rt_);
  ASSERT_NE(other, nullptr);
  std::swap(ctx_, other);
  run_script(replace);
  for (const auto &v : views) {
    SCOPED_TRACE(v[0]);
    EXPECT_EQ(binary(v[0]), v[1]);
    EXPECT_EQ(byte_array(v[0]), v[1]);
  }
  run_script("if (calls !== 0) throw new Error(`called ${calls} times`);");
  std::swap(ctx_, other);
  JS_FreeContext(other);
}

TEST_F(ConversionsTest, ResultsAreFreshValuesOfTheRightKind) {
  uint8_t digest[16];
  for (int i = 0; i < 16; i++) digest[i] = static_cast<uint8_t>(250 + i);  // wraps past 255
  JSValue arr = cc::byte_array_result(ctx_, digest, sizeof digest);
  JSValue global = JS_GetGlobalObject(ctx_);
  JS_SetPropertyStr(ctx_, global, "arr", arr);

  std::vector<uint8_t> held = {1, 2, 3};
  JS_SetPropertyStr(ctx_, global, "buf", cc::array_buffer_result(ctx_, held.data(), held.size()));
  JS_SetPropertyStr(ctx_, global, "empty", cc::array_buffer_result(ctx_, nullptr, 0));
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  JS_SetPropertyStr(ctx_, global, "str", cc::string_result(ctx_, unterminated, 3));
  JS_FreeValue(ctx_, global);

  EXPECT_EQ(
      js("[kind(arr), arr.length, arr.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)]"),
      "[\"Array\",16,true]");
  EXPECT_EQ(js("arr.slice(0, 7)"), "[250,251,252,253,254,255,0]");
  EXPECT_EQ(js("(new Uint8Array(buf)[0] = 99, [kind(buf), buf.byteLength])"),
            "[\"ArrayBuffer\",3]");
  EXPECT_EQ(held[0], 1) << "an ArrayBuffer result is a copy";
  EXPECT_EQ(js("[kind(empty), empty.byteLength]"), "[\"ArrayBuffer\",0]");
  EXPECT_EQ(js("str"), "\"abc\"");
}

}  // namespace
