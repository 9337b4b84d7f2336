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
      {"new Array(3)", "[00 00 00]"},                        // holes read as 0
      {"({length: 2, 0: 7, 1: 8})", "[07 08]"},               // any array-like
      {"({length: '2', 0: 9})", "[09 00]"},                   // length converts
      {"new Uint8Array([1, 2, 250])", "[01 02 fa]"},          // typed arrays too
      {"'ab'", "[00 00]"},                                    // a string's chars are not numbers
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(byte_array(c.expr), c.bytes);
  }
}

TEST_F(ConversionsTest, ByteArrayWithoutUsableLengthIsEmpty) {
  const char *cases[] = {
      "undefined", "null", "42", "({})", "({length: -1})", "({length: NaN})",
      "({length: 2**31})",        // reads as a negative 32-bit length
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
      {"12", 12, 12},          {"'34'", 34, 34},   {"-1", -1, 4294967295u},
      {"2**32 + 5", 5, 5},     {"NaN", 0, 0},      {"undefined", 0, 0},
      {"3.99", 3, 3},          {"null", 0, 0},     {"2**31", INT32_MIN, 2147483648u},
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

TEST_F(ConversionsTest, OnlyLiveArrayBuffersHaveBytes) {
  struct Case {
    const char *expr;
    size_t size;
  } cases[] = {
      {"new ArrayBuffer(5)", 5},       {"new ArrayBuffer(0)", 0},
      {"new Uint8Array(4)", 0},        {"new DataView(new ArrayBuffer(4))", 0},
      {"[1, 2, 3]", 0},                {"undefined", 0},
      {"'text'", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    JSValue v = value(c.expr);
    cc::ArrayBufferRef ref = cc::to_array_buffer(ctx_, v);
    EXPECT_EQ(ref.size, c.size);
    EXPECT_FALSE(exception_pending()) << "the engine's TypeError must be cleared";
    JS_FreeValue(ctx_, v);
  }
  JSValue buf = value("new ArrayBuffer(8)");
  JS_DetachArrayBuffer(ctx_, buf);
  cc::ArrayBufferRef ref = cc::to_array_buffer(ctx_, buf);
  EXPECT_EQ(ref.data, nullptr);
  EXPECT_EQ(ref.size, 0u);
  EXPECT_FALSE(exception_pending());
  JS_FreeValue(ctx_, buf);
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

  EXPECT_EQ(js("[kind(arr), arr.length, arr.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)]"),
            "[\"Array\",16,true]");
  EXPECT_EQ(js("arr.slice(0, 7)"), "[250,251,252,253,254,255,0]");
  EXPECT_EQ(js("(new Uint8Array(buf)[0] = 99, [kind(buf), buf.byteLength])"),
            "[\"ArrayBuffer\",3]");
  EXPECT_EQ(held[0], 1) << "an ArrayBuffer result is a copy";
  EXPECT_EQ(js("[kind(empty), empty.byteLength]"), "[\"ArrayBuffer\",0]");
  EXPECT_EQ(js("str"), "\"abc\"");
}

}  // namespace
