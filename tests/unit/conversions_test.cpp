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
      {"new Array(3)", "[00 00 00]"},            // holes read as 0
      {"({length: 2, 0: 7, 1: 8})", "[07 08]"},  // any array-like
      {"({length: '2', 0: 9})", "[09 00]"},      // length converts
      {"'ab'", "[00 00]"},                       // a string's chars are not numbers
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
  // BigInt elements do not convert to numbers, as in an Array of BigInts.
  EXPECT_EQ(byte_array("new BigInt64Array(2)"), "exception");
}

TEST_F(ConversionsTest, ByteArrayOfBinaryDataBeyondTheBoundIsAnError) {
  EXPECT_EQ(js("c.md5Hash(new Uint8Array(64 * 1024 * 1024 + 1))"),
            "throws: RangeError: byte array of 67108865 bytes is longer than 67108864");
  EXPECT_TRUE(fake::calls_of("md5_hash").empty());
}

TEST_F(ConversionsTest, ByteArrayWithoutUsableLengthIsEmpty) {
  const char *cases[] = {
      "undefined",         "null", "42", "({})", "({length: -1})", "({length: NaN})",
      "({length: 2**31})",  // reads as a negative 32-bit length
  };
  for (const char *expr : cases) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(byte_array(expr), "[]");
  }
}

TEST_F(ConversionsTest, ByteArrayTooLongToReadIsAnError) {
  // Above the 64 MiB bound nothing is allocated or looped over, and the
  // method does not go on as if it had been given no bytes.
  for (const char *expr : {"({length: 2**31 - 1})", "({length: 64 * 1024 * 1024 + 1})"}) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(js(std::string("c.md5Hash(") + expr + ")"),
              std::string("throws: RangeError: byte array of ") +
                  (expr[10] == '2' ? "2147483647" : "67108865") +
                  " elements is longer than 67108864");
    EXPECT_TRUE(fake::calls_of("md5_hash").empty());
  }
}

TEST_F(ConversionsTest, ByteArrayThatCannotBeAllocatedIsTheEnginesOutOfMemoryError) {
  alloc_hooks::fail_size(4321);
  EXPECT_EQ(js("c.calculateBcc({length: 4321})"), "throws: InternalError: out of memory");
  EXPECT_TRUE(fake::calls_of("calculate_bcc").empty());
  EXPECT_EQ(js("c.calculateBcc({length: 4320})"), "0");  // other sizes are allocated
  ASSERT_EQ(fake::calls_of("calculate_bcc").size(), 1u);
  EXPECT_EQ(fake::calls_of("calculate_bcc")[0].bytes[0].size(), 4320u);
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
      {"[1, 2, 3]", "[]"},
      {"undefined", "[]"},
      {"'text'", "[]"},
      {"({buffer: new ArrayBuffer(2), byteOffset: 0, byteLength: 2})", "[]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(binary(c.expr), c.bytes);
    EXPECT_FALSE(exception_pending()) << "the engine's TypeError must be cleared";
  }
}

TEST_F(ConversionsTest, ArrayBufferArgumentFollowsAResizedBuffer) {
  // Resizable buffers exist from 2025 on and in quickjs-ng.
  if (js("typeof ArrayBuffer.prototype.resize") != "\"function\"")
    GTEST_SKIP() << "no resizable ArrayBuffers";
  EXPECT_EQ(binary("(() => { const b = new ArrayBuffer(8, {maxByteLength: 16}); "
                   "const u = new Uint8Array(b, 4, 4); b.resize(6); return u; })()"),
            "[]");
  EXPECT_EQ(binary("(() => { const b = new ArrayBuffer(4, {maxByteLength: 16}); "
                   "const u = new Uint8Array(b, 1); b.resize(3); return u; })()"),
            "[00 00]");  // a view that follows its buffer's length
  EXPECT_EQ(binary("(() => { const b = new ArrayBuffer(2, {maxByteLength: 16}); "
                   "const u = new Uint8Array(b); b.resize(4); return u; })()"),
            "[00 00 00 00]");
  EXPECT_EQ(byte_array("(() => { const b = new ArrayBuffer(2, {maxByteLength: 16}); "
                       "const u = new Uint16Array(b); b.resize(6); return u; })()"),
            "[00 00 00]");
}

TEST_F(ConversionsTest, ArrayBufferArgumentIsBorrowedOnlyOnceAllArgumentsAreResolved) {
  // A DataView's accessors are script, and may detach another argument's
  // buffer: its memory is taken only after they have run.
  run("globalThis.data = new ArrayBuffer(64);"
      "globalThis.key = new DataView(new ArrayBuffer(16));"
      "Object.defineProperty(key, 'byteOffset', { get() { detach(data); return 0; } });");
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

  // And through the method, under the sanitizers: nothing touches freed memory.
  EXPECT_EQ(js("(() => { const d = new ArrayBuffer(32), k = new DataView(new ArrayBuffer(16));"
               "Object.defineProperty(k, 'byteLength', { get() { detach(d); return 16; } });"
               "return [c.aes128Pkcs7PaddingDecode(d, k).byteLength, c.aes128Pkcs7PaddingEncode(d, "
               "k).byteLength]; })()"),
            "[0,16]");
}

TEST_F(ConversionsTest, ArrayBufferArgumentPropagatesThrowingAccessors) {
  EXPECT_EQ(binary("Object.defineProperty(new DataView(new ArrayBuffer(4)), 'byteLength', "
                   "{ get() { throw new Error('byteLength'); } })"),
            "exception");
  EXPECT_EQ(js("c.aes128Pkcs7PaddingEncode(Object.defineProperty(new DataView(new ArrayBuffer(4)), "
               "'buffer', "
               "{ get() { throw new Error('buffer'); } }), new ArrayBuffer(16))"),
            "throws: Error: buffer");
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
