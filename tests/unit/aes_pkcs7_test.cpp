// The PKCS#7 AES methods, checked against OpenSSL's AES-128-ECB.
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "aes/aes128_internal.h"
#include "alloc_hooks.hpp"
#include "commonclass/aes128.h"
#include "js_harness.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// The reference result for both directions. Without padding, the input must be whole blocks, or
// EVP_CipherFinal_ex fails and so does the test. The extra 16 bytes of output make room for the
// padding block: 16 bytes of input encrypt to 32.
Bytes openssl_ecb(bool encrypt, bool padding, const Bytes &key, const Bytes &in) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 16);
  int n = 0, tail = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt), 1);
  // Padding is on by default in OpenSSL, so it has to be switched off explicitly for raw blocks.
  EVP_CIPHER_CTX_set_padding(ctx, padding);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
  // The final call writes after the n bytes already produced. Encrypting 5 bytes with padding
  // gives n = 0 and tail = 16.
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &tail), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// Adds native access to the JsTest harness, so that a test can pass exact bytes and see what a
// method did to its argument. gtest builds a new fixture for each test, so the generator starts
// from the same seed each time and a failure repeats with the same bytes.
class Pkcs7Test : public JsTest {
 protected:
  // Calls c.<method>(data, key) with two fresh ArrayBuffers. Returns the
  // result's bytes, and the data buffer's bytes after the call.
  Bytes call(const char *method, Bytes &data, const Bytes &key) {
    JSValue global = JS_GetGlobalObject(ctx_);
    JSValue args[2] = {JS_NewArrayBufferCopy(ctx_, data.data(), data.size()),
                       JS_NewArrayBufferCopy(ctx_, key.data(), key.size())};
    JSValue fn = JS_GetPropertyStr(ctx_, instance_, method);
    JSValue r = JS_Call(ctx_, fn, instance_, 2, args);
    Bytes out;
    size_t size = 0;
    // The pointer leads into the result's own storage, so the bytes are copied out before r is
    // freed.
    uint8_t *p = JS_GetArrayBuffer(ctx_, &size, r);
    EXPECT_NE(p, nullptr) << method << " returned no ArrayBuffer";
    if (p) out.assign(p, p + size);
    // The argument's bytes replace the caller's vector. A test that needs the original input after
    // a call must keep its own copy.
    uint8_t *d = JS_GetArrayBuffer(ctx_, &size, args[0]);
    data.assign(d, d + size);
    // JS_Call leaves the function and the arguments to its caller, so they are freed here together
    // with the result.
    for (JSValue v : {r, fn, args[0], args[1], global}) JS_FreeValue(ctx_, v);
    return out;
  }

  // The base class goes first because it provides ctx_ and the script's c. c is stored as a
  // property of globalThis since JS_GetPropertyStr reads properties; instance_ then holds a
  // reference of its own for the whole test.
  void SetUp() override {
    JsTest::SetUp();
    run("globalThis.instance = c;");
    JSValue global = JS_GetGlobalObject(ctx_);
    instance_ = JS_GetPropertyStr(ctx_, global, "instance");
    JS_FreeValue(ctx_, global);
  }
  // The reference is given back before the base class tears down, while ctx_ can still be used.
  void TearDown() override {
    JS_FreeValue(ctx_, instance_);
    JsTest::TearDown();
  }

  // Sets globalThis[name] to a fresh ArrayBuffer holding bytes.
  void set_buffer(const char *name, const Bytes &bytes) {
    JSValue global = JS_GetGlobalObject(ctx_);
    // JS_SetPropertyStr takes over the new buffer's reference, so only global is left to free.
    JS_SetPropertyStr(ctx_, global, name, JS_NewArrayBufferCopy(ctx_, bytes.data(), bytes.size()));
    JS_FreeValue(ctx_, global);
  }

  // A random key and message of msg_size bytes and the message's
  // ciphertext, also set as the globals key, msg and ct.
  struct Message {
    Bytes key, msg, ct;
  };
  Message share_message(size_t msg_size) {
    Message m{random_bytes(16), random_bytes(msg_size), {}};
    // call() overwrites its data argument, so the message itself is not passed.
    Bytes data = m.msg;
    // The ciphertext comes from the method under test, not from OpenSSL. Tests that use it check
    // that other argument forms agree with plain ArrayBuffers.
    m.ct = call("aes128Pkcs7PaddingEncode", data, m.key);
    set_buffer("key", m.key);
    set_buffer("msg", m.msg);
    set_buffer("ct", m.ct);
    return m;
  }

  // Each byte takes the low 8 bits of one draw, so adding or reordering calls changes the later
  // values in the same test.
  Bytes random_bytes(size_t n) {
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng_());
    return b;
  }

  // Undefined needs no release, so TearDown is harmless even if SetUp stopped before the lookup.
  JSValue instance_ = JS_UNDEFINED;
  std::mt19937 rng_{20261222};
};

TEST_F(Pkcs7Test, EncodeMatchesOpenSslAndDecodeGivesTheMessageBack) {
  std::vector<size_t> sizes;
  // Covers every remainder modulo 16 many times over. Whole blocks matter most, as they gain a
  // full block of padding: 15 bytes encode to 16, but 16 bytes encode to 32.
  for (size_t n = 0; n <= 300; n++) sizes.push_back(n);
  for (size_t n : {4095u, 4096u, 65537u}) sizes.push_back(n);
  for (size_t n : sizes) {
    SCOPED_TRACE("message of " + std::to_string(n) + " bytes");
    Bytes key = random_bytes(16), msg = random_bytes(n), data = msg;
    Bytes ct = call("aes128Pkcs7PaddingEncode", data, key);
    ASSERT_EQ(ct, openssl_ecb(true, true, key, msg));
    ASSERT_EQ(ct.size(), (n / 16 + 1) * 16);
    ASSERT_EQ(data, msg) << "encoding leaves its argument unchanged";

    // Decoding overwrites its argument, and ct is needed again for the OpenSSL comparison.
    Bytes in_place = ct;
    ASSERT_EQ(call("aes128Pkcs7PaddingDecode", in_place, key), msg);
    // The argument now holds the plaintext followed by its padding.
    ASSERT_EQ(in_place, openssl_ecb(false, false, key, ct));
  }
}

TEST_F(Pkcs7Test, OnlyTheFirstSixteenKeyBytesCount) {
  Bytes key = random_bytes(32), other = key;
  // Index 20 lies past the 16 bytes used, so the two keys differ only where it must not matter.
  other[20] ^= 0xff;
  Bytes a = random_bytes(40), b = a;
  EXPECT_EQ(call("aes128Pkcs7PaddingEncode", a, key), call("aes128Pkcs7PaddingEncode", b, other));
}

// ECB ciphers each block on its own, with no chaining. The 48 bytes of data gain a fourth block of
// padding, which is why the size is 64 and only the first three blocks are compared.
TEST_F(Pkcs7Test, EqualBlocksGiveEqualCiphertextBlocks) {
  Bytes key = random_bytes(16), block = random_bytes(16), data;
  for (int i = 0; i < 3; i++) data.insert(data.end(), block.begin(), block.end());
  Bytes ct = call("aes128Pkcs7PaddingEncode", data, key);
  ASSERT_EQ(ct.size(), 64u);
  EXPECT_EQ(Bytes(ct.begin(), ct.begin() + 16), Bytes(ct.begin() + 16, ct.begin() + 32));
  EXPECT_EQ(Bytes(ct.begin(), ct.begin() + 16), Bytes(ct.begin() + 32, ct.begin() + 48));
  Bytes again = data;
  EXPECT_EQ(call("aes128Pkcs7PaddingEncode", again, key), ct) << "deterministic";
}

// A wrong key can by chance leave a tail that looks like padding, so the expected result is worked
// out from the deciphered bytes, not assumed to be empty.
TEST_F(Pkcs7Test, WrongKeyDecryptsInPlaceAndUsuallyGivesEmpty) {
  Bytes key = random_bytes(16), wrong = random_bytes(16), msg = random_bytes(50);
  Bytes ct = call("aes128Pkcs7PaddingEncode", msg, key);
  Bytes data = ct;
  Bytes plain = call("aes128Pkcs7PaddingDecode", data, wrong);
  EXPECT_EQ(data, openssl_ecb(false, false, wrong, ct));
  // The result is empty unless the wrongly decrypted tail is valid padding.
  uint8_t p = data.back();
  bool valid = p >= 1 && p <= 16;
  // With p = 3 the last three bytes must all be 3. When p is outside 1 to 16 the loop does not run
  // and valid stays false.
  for (size_t i = data.size() - (valid ? p : 0); valid && i < data.size(); i++)
    valid = data[i] == p;
  EXPECT_EQ(plain, valid ? Bytes(data.begin(), data.end() - p) : Bytes{});
}

TEST_F(Pkcs7Test, DecodingALengthThatIsNotWholeBlocks) {
  // The whole block at offset 0 is decrypted in place, the 4 bytes after it
  // stay, and the result is empty.
  Bytes key = random_bytes(16), data = random_bytes(20), before = data;
  EXPECT_EQ(call("aes128Pkcs7PaddingDecode", data, key), Bytes{});
  Bytes first(before.begin(), before.begin() + 16);
  // Only the first block goes to OpenSSL, which without padding would refuse the 20 bytes.
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), openssl_ecb(false, false, key, first));
  EXPECT_EQ(Bytes(data.begin() + 16, data.end()), Bytes(before.begin() + 16, before.end()));
}

TEST_F(Pkcs7Test, KeysWithoutSixteenBytesCipherNothing) {
  // It is the viewed length that counts, not the buffer behind it: subarray(20) of 32 bytes leaves
  // 12, and a DataView at offset 1 of 16 bytes leaves 15. The string has 16 characters but is not
  // read as bytes.
  for (const char *key :
       {"undefined", "new ArrayBuffer(15)", "new Uint8Array(32).subarray(20)",
        "new DataView(new ArrayBuffer(16), 1)", "'0123456789abcdef'", "Array(15).fill(1)"}) {
    SCOPED_TRACE(key);
    std::string setup =
        std::string("const d = ab([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]); ") +
        "const k = " + key + "; ";
    // The two zeros are the result lengths. The data still starts with 1 and ends with 16, so
    // decoding did not touch it in place either.
    EXPECT_EQ(js("(() => { " + setup +
                 "return [c.aes128Pkcs7PaddingEncode(d, k).byteLength, "
                 "c.aes128Pkcs7PaddingDecode(d, k).byteLength, bytes(d)[0], bytes(d)[15]]; })()"),
              "[0,0,1,16]");
  }
}

TEST_F(Pkcs7Test, DataThatIsNotBinaryReadsAsEmpty) {
  // Empty data encodes to one block of padding.
  Bytes key(16, 0x2b), empty;
  // Builds the text js() returns for an array of numbers, such as "[1,2]", so that the two can be
  // compared as strings.
  std::string expected;
  for (uint8_t b : openssl_ecb(true, true, key, empty))
    expected += (expected.empty() ? "[" : ",") + std::to_string(b);
  expected += "]";
  run("globalThis.k = ab(Array(16).fill(0x2b));");
  // The last two cases detach the buffer before the call, one given directly and one behind a
  // view, so neither has bytes left to read.
  for (const char *data :
       {"undefined", "'text'", "({})", "(() => { const b = ab([1]); detach(b); return b; })()",
        "(() => { const u = new Uint8Array(3); detach(u.buffer); return u; })()"}) {
    SCOPED_TRACE(data);
    EXPECT_EQ(js(std::string("bytes(c.aes128Pkcs7PaddingEncode(") + data + ", k))"), expected);
    EXPECT_EQ(js(std::string("c.aes128Pkcs7PaddingDecode(") + data + ", k).byteLength"), "0");
  }
}

TEST_F(Pkcs7Test, TypedArraysAndDataViewsGiveTheBytesTheyView) {
  // 37 bytes encode to 48, which leaves 11 bytes of padding, each with the value 11. The decoding
  // check below relies on that number.
  share_message(37);
  // The key and message placed inside larger buffers, among other bytes.
  run("globalThis.inside = (buf, before, after) => {"
      "  const whole = new Uint8Array(before + buf.byteLength + after).fill(0xee);"
      "  whole.set(new Uint8Array(buf), before); return whole; };"
      "globalThis.keyView = inside(key, 5, 3).subarray(5, 21);"
      "globalThis.keyData = new DataView(inside(key, 2, 0).buffer, 2);"
      "globalThis.ctHex = bytes(ct).join();");
  // The 0xee bytes around the data would change the ciphertext if a view's offset or length were
  // ignored; subarray(7, 44) is exactly the 37 message bytes. The last case shows that element
  // type does not matter: four 32-bit elements are a 16-byte key.
  for (const char *args : {"new Uint8Array(msg), key", "inside(msg, 7, 9).subarray(7, 44), keyView",
                           "new DataView(inside(msg, 1, 0).buffer, 1), keyData",
                           "new Int8Array(msg), new Uint32Array(key)"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(js(std::string("bytes(c.aes128Pkcs7PaddingEncode(") + args + ")).join() === ctHex"),
              "true");
  }

  // Decoding a view deciphers the viewed bytes in place, and only those.
  EXPECT_EQ(
      js("(() => { const whole = new Uint8Array(4 + ct.byteLength + 4).fill(0xee);"
         "whole.set(new Uint8Array(ct), 4);"
         "const plain = c.aes128Pkcs7PaddingDecode(whole.subarray(4, 4 + ct.byteLength), keyView);"
         "const msgBytes = bytes(msg).join();"
         "return [bytes(plain).join() === msgBytes,"
         "  bytes(whole.slice(4, 4 + msg.byteLength)).join() === msgBytes,"
         "  Array.from(whole.slice(4 + msg.byteLength, 4 + ct.byteLength)).every((b) => b === 11),"
         "  Array.from(whole.slice(0, 4)).concat(Array.from(whole.slice(-4))).every((b) => b === "
         "0xee)]; })()"),
      "[true,true,true,true]");
}

TEST_F(Pkcs7Test, ArraysOfNumbersGiveTheirBytes) {
  share_message(21);
  run("globalThis.ctHex = bytes(ct).join(); globalThis.msgHex = bytes(msg).join();");
  // The second case gives the key as a plain object with a length and indexed elements. In the
  // third, a byte of 200 becomes -56, whose low 8 bits are 200 again.
  for (const char *args :
       {"bytes(msg), bytes(key)", "msg, Object.assign({length: 16}, bytes(key))",
        "bytes(msg).map((b) => b - 256), new Uint8Array(key)"}) {  // low 8 bits, as byte arrays
    SCOPED_TRACE(args);
    EXPECT_EQ(js(std::string("bytes(c.aes128Pkcs7PaddingEncode(") + args + ")).join() === ctHex"),
              "true");
  }
  // An Array has no buffer to decipher in place: a copy is deciphered, the
  // plaintext comes back and the Array stays as it was.
  EXPECT_EQ(js("(() => { const a = bytes(ct); const p = c.aes128Pkcs7PaddingDecode(a, bytes(key));"
               "return [bytes(p).join() === msgHex, a.join() === ctHex]; })()"),
            "[true,true]");
  // A Symbol has no number value, so its conversion throws.
  EXPECT_EQ(js("c.aes128Pkcs7PaddingEncode([1, Symbol()], key)").rfind("throws: TypeError", 0), 0u);
  // 2 ** 40 is 1099511627776. The object has no elements at all, so the error comes from its
  // length alone.
  EXPECT_EQ(js("c.aes128Pkcs7PaddingDecode(ct, {length: 2 ** 40})"),
            "throws: RangeError: byte array of 1099511627776 elements is longer than 67108864");
}

TEST_F(Pkcs7Test, DecodeLeavesAnImmutableBufferAlone) {
  // js() returns a string result with its quotes, hence the escaped ones here.
  if (js("typeof ArrayBuffer.prototype.transferToImmutable") != "\"function\"")
    GTEST_SKIP() << "this engine has no immutable ArrayBuffers";
  // A size no other allocation of the call has, so that the copy the
  // decoder deciphers can be watched: it holds the plaintext, and is wiped.
  const Bytes ct = share_message(4100).ct;
  // 4100 / 16 + 1 is 257 blocks, or 4112 bytes.
  ASSERT_EQ(ct.size(), 4112u);
  run("globalThis.before = bytes(ct).join(); globalThis.frozen = "
      "ct.slice(0).transferToImmutable();");
  // Watching starts after the setup, since ct and the frozen copy have this same size and are not
  // the decoder's.
  alloc_hooks::watch_size(ct.size());
  EXPECT_EQ(js("(() => { const plain = c.aes128Pkcs7PaddingDecode(new Uint8Array(frozen, 0), key);"
               "return [bytes(plain).join() === bytes(msg).join(), bytes(frozen).join() === "
               "before]; })()"),
            "[true,true]");
  alloc_hooks::Secrets s = alloc_hooks::secrets();
  EXPECT_EQ(s.wiped, 1);
  EXPECT_EQ(s.dirty, 0);
  alloc_hooks::reset();
}

TEST_F(Pkcs7Test, EachCallUsesItsOwnKey) {
  Bytes k1 = random_bytes(16), k2 = random_bytes(16), m1 = random_bytes(33), m2 = random_bytes(7);
  Bytes d1 = m1, d2 = m2;
  // Both messages are encoded before either is decoded. If the methods shared one key schedule, k2
  // would still be set when c1 is decoded with k1, and m1 would not come back.
  Bytes c1 = call("aes128Pkcs7PaddingEncode", d1, k1);
  Bytes c2 = call("aes128Pkcs7PaddingEncode", d2, k2);
  Bytes x1 = c1, x2 = c2;
  EXPECT_EQ(call("aes128Pkcs7PaddingDecode", x1, k1), m1);
  EXPECT_EQ(call("aes128Pkcs7PaddingDecode", x2, k2), m2);
}

// The methods cipher with a schedule of their own: a native caller's key,
// set with AES_Init, is still in force after a script used other keys.
TEST_F(Pkcs7Test, MethodsLeaveTheNativeKeyStoreAlone) {
  using aes128_internal::kRoundKeyBytes;
  Bytes native_key = random_bytes(16), block = random_bytes(16);
  AES_Init(native_key.data());
  const uint8_t *store = aes128_internal::round_key_store();
  const Bytes before(store, store + kRoundKeyBytes);

  Bytes key = random_bytes(16), msg = random_bytes(40), data = msg;
  Bytes ct = call("aes128Pkcs7PaddingEncode", data, key);
  EXPECT_EQ(call("aes128Pkcs7PaddingDecode", ct, key), msg);

  EXPECT_EQ(Bytes(store, store + kRoundKeyBytes), before);
  Bytes out(16);
  AES_Encrypt(block.data(), out.data(), 16, nullptr);
  EXPECT_EQ(out, openssl_ecb(true, false, native_key, block));
}

// The ciphertext is written into bytes that the result ArrayBuffer takes
// over, so the engine frees them through the module's own free function.
// Whatever a script then does with the result, they are freed once (the
// harness counts every allocation back; the sanitizers see a double free),
// and a transfer keeps the bytes.
TEST_F(Pkcs7Test, TheResultBehavesAsAnyArrayBuffer) {
  const Bytes ct = share_message(37).ct;
  run("globalThis.ctHex = bytes(ct).join();"
      "globalThis.enc = () => c.aes128Pkcs7PaddingEncode(msg, key);");
  struct Case {
    const char *feature;  // a method ArrayBuffer.prototype must have; nullptr: any engine
    const char *expr;     // true when the result behaves
  } cases[] = {
      {nullptr, "(() => { const r = enc(); return bytes(r).join() === ctHex && !r.resizable; })()"},
      {nullptr, "(() => { const r = enc(); detach(r); return r.byteLength === 0; })()"},
      {nullptr,
       "(() => { const r = enc(); const u = new Uint8Array(r, 16); detach(r);"
       " return u.length === 0; })()"},
      {nullptr, "bytes(enc().slice(3, 9)).join() === bytes(ct.slice(3, 9)).join()"},
      {"transfer",
       "(() => { const r = enc(); const t = r.transfer();"
       " return r.byteLength === 0 && bytes(t).join() === ctHex; })()"},
      {"transfer",
       "(() => { const t = enc().transfer(64); const b = bytes(t);"
       " return b.slice(0, 48).join() === ctHex && b.slice(48).every((x) => x === 0); })()"},
      {"transfer", "bytes(enc().transfer(5)).join() === bytes(ct.slice(0, 5)).join()"},
      {"transfer", "enc().transfer(0).byteLength === 0"},
      {"transferToFixedLength", "bytes(enc().transferToFixedLength()).join() === ctHex"},
      {"transferToImmutable",
       "(() => { const t = enc().transferToImmutable(); return bytes(t).join() === ctHex; })()"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expr);
    if (c.feature && js(std::string("typeof ArrayBuffer.prototype.") + c.feature) != "\"function\"")
      continue;
    EXPECT_EQ(js(c.expr), "true");
  }
}

// Encoding the globals msg and key with room for only `spare` more bytes
// than the runtime holds now: the result, or the exception's text.
class Pkcs7LimitTest : public Pkcs7Test {
 protected:
  struct Answer {
    Bytes bytes;
    bool thrown = false;
    std::string error;  // empty when the engine had no room for an error object
  };
  Answer encode_with_spare(size_t spare) {
    JSValue global = JS_GetGlobalObject(ctx_);
    JSValue args[2] = {JS_GetPropertyStr(ctx_, global, "msg"),
                       JS_GetPropertyStr(ctx_, global, "key")};
    JSValue fn = JS_GetPropertyStr(ctx_, instance_, "aes128Pkcs7PaddingEncode");
    JSMemoryUsage usage;
    JS_ComputeMemoryUsage(rt_, &usage);
    const size_t unlimited = static_cast<size_t>(usage.malloc_limit);
    JS_SetMemoryLimit(rt_, static_cast<size_t>(usage.malloc_size) + spare);
    JSValue r = JS_Call(ctx_, fn, instance_, 2, args);
    JS_SetMemoryLimit(rt_, unlimited);
    Answer a;
    if (JS_IsException(r)) {
      a.thrown = true;
      JSValue ex = JS_GetException(ctx_);
      if (JS_IsObject(ex)) {
        const char *text = JS_ToCString(ctx_, ex);
        a.error = text ? text : "";
        JS_FreeCString(ctx_, text);
      }
      JS_FreeValue(ctx_, ex);
    } else {
      size_t size = 0;
      const uint8_t *p = JS_GetArrayBuffer(ctx_, &size, r);
      EXPECT_NE(p, nullptr) << "no ArrayBuffer";
      if (p) a.bytes.assign(p, p + size);
    }
    for (JSValue v : {r, fn, args[0], args[1], global}) JS_FreeValue(ctx_, v);
    return a;
  }
};

TEST_F(Pkcs7LimitTest, ResultBytesThatCannotBeAllocatedGiveTheEmptyAnswer) {
  // Room for the small allocations of the call, not for the 4112 bytes of
  // the padded message.
  const Bytes ct = share_message(4100).ct;
  const Answer tight = encode_with_spare(2048);
  EXPECT_FALSE(tight.thrown) << tight.error;
  EXPECT_EQ(tight.bytes, Bytes{});
  EXPECT_EQ(encode_with_spare(ct.size() + 4096).bytes, ct);
}

// Under a memory limit that grows step by step, each allocation of the call
// fails in turn: the result's bytes, then the ArrayBuffer made around them.
// Every answer is the ciphertext, the empty answer or the engine's
// out-of-memory error, and nothing is left allocated.
TEST_F(Pkcs7LimitTest, EncodeUnderAMemoryLimitAnswersOrFailsCleanly) {
  const Bytes ct = share_message(4100).ct;
  int ciphered = 0, failed = 0;
  for (size_t spare = 0; spare <= ct.size() + 4096; spare += 8) {
    SCOPED_TRACE("with " + std::to_string(spare) + " bytes to spare");
    const Answer a = encode_with_spare(spare);
    if (a.thrown) {
      EXPECT_TRUE(a.error.empty() || a.error == "InternalError: out of memory") << a.error;
      failed++;
    } else if (a.bytes.empty()) {
      failed++;
    } else {
      EXPECT_EQ(a.bytes, ct);
      ciphered++;
    }
  }
  EXPECT_GT(ciphered, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
