// RSA decryption methods against the fake device.
#include <cstring>
#include <string>
#include <vector>

#include "alloc_hooks.hpp"
#include "js_harness.hpp"

namespace {

using RsaMethodTest = JsTest;
using fake::calls_of;
using fake::device;
using fake::Op;
using Bytes = std::vector<uint8_t>;

// An RSA operation that answers `n` and hands out `plain` (or nothing).
auto rsa_answers(int32_t n, const char *plain) {
  return [n, plain](const unsigned char *, int32_t, const unsigned char *, int32_t,
                    unsigned char **out) {
    if (plain) *out = fake::new_bytes(Bytes(plain, plain + std::strlen(plain)));
    return n;
  };
}

auto decodes_to(const Bytes &data) {
  return [data](const char *, int32_t, int32_t *count) {
    *count = static_cast<int32_t>(data.size());
    Bytes with_zero = data;
    with_zero.push_back(0);
    return fake::new_bytes(with_zero);
  };
}

TEST_F(RsaMethodTest, StringDecryptPassesDecodedBytesAndAnExactKeyCopy) {
  device().base64_decode = decodes_to({0xde, 0xad, 0xbe, 0xef});
  device().rsa_decrypt = rsa_answers(5, "hello");
  EXPECT_EQ(js("bytes(c.stringRsaDecrypt('3q2+7w==', '0123456789'))"), "[104,101,108,108,111]");
  auto decode = calls_of(Op::base64_decode).at(0);
  EXPECT_EQ(decode.ints[0], 8);
  auto call = calls_of(Op::rsa_decrypt).at(0);
  EXPECT_EQ(call.ints, (std::vector<int64_t>{4, 10}));
  EXPECT_EQ(call.bytes[0], (Bytes{0xde, 0xad, 0xbe, 0xef}));
  EXPECT_EQ(std::string(call.bytes[1].begin(), call.bytes[1].end()), "0123456789");
}

TEST_F(RsaMethodTest, ArrayBufferDecryptPassesLowerCaseHexText) {
  device().rsa_decrypt = rsa_answers(2, "ok");
  EXPECT_EQ(js("bytes(c.arrayBufferRsaDecrypt(ab([0x01, 0xab, 0xff]), 'k\\u00e9y'))"), "[111,107]");
  auto call = calls_of(Op::rsa_decrypt).at(0);
  EXPECT_EQ(call.ints, (std::vector<int64_t>{6, 4}));
  EXPECT_EQ(std::string(call.bytes[0].begin(), call.bytes[0].end()), "01abff");
  EXPECT_EQ(calls_of(Op::strops_char2hexchar).at(0).ints, (std::vector<int64_t>{3, 6}));
  // A view gives exactly the bytes it views.
  for (const char *view : {"new Uint8Array([0, 0x01, 0xab, 0xff, 9]).subarray(1, 4)",
                           "new DataView(ab([7, 0x01, 0xab, 0xff]), 1)"}) {
    SCOPED_TRACE(view);
    EXPECT_EQ(js(std::string("bytes(c.arrayBufferRsaDecrypt(") + view + ", 'k'))"), "[111,107]");
    auto last = calls_of(Op::rsa_decrypt).back();
    EXPECT_EQ(std::string(last.bytes[0].begin(), last.bytes[0].end()), "01abff");
  }
}

TEST_F(RsaMethodTest, ResultsShapedByTheOperationsAnswer) {
  struct Case {
    int32_t n;
    const char *plain;
    const char *result;
  } cases[] = {
      {0, "", "0"},  // an empty plaintext is not a failure
      {3, "abc", "3"},
      {0, nullptr, "null"},  // success claimed but no buffer
      {-1, nullptr, "null"},
      {-2, "leak?", "null"},  // a failure that still hands out a buffer: freed
  };
  device().base64_decode = decodes_to({1, 2, 3});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    device().rsa_decrypt = rsa_answers(c.n, c.plain);
    EXPECT_EQ(js("(r => r === null ? null : r.byteLength)(c.stringRsaDecrypt('AQID', 'k'))"),
              c.result);
    EXPECT_EQ(js("(r => r === null ? null : r.byteLength)(c.arrayBufferRsaDecrypt(ab([1]), 'k'))"),
              c.result);
  }
}

TEST_F(RsaMethodTest, NothingDecodedMeansNoRsaCall) {
  device().base64_decode = [](const char *, int32_t, int32_t *) { return nullptr; };
  EXPECT_EQ(js("c.stringRsaDecrypt('!!!', 'k')"), "null");
  device().base64_decode = decodes_to({});
  EXPECT_EQ(js("c.stringRsaDecrypt('', 'k')"), "null");
  EXPECT_TRUE(calls_of(Op::rsa_decrypt).empty());
}

TEST_F(RsaMethodTest, ArrayBufferDecryptConvertsTheKeyFirst) {
  // The key's toString runs before the ciphertext's bytes are taken, so
  // script code it runs cannot change bytes the method already holds.
  device().rsa_decrypt = rsa_answers(-1, nullptr);
  EXPECT_EQ(
      js("(() => { const buf = ab([1, 2]); "
         "return c.arrayBufferRsaDecrypt(buf, { toString() { globalThis.seen = buf.byteLength; "
         "return 'key'; } }); })()"),
      "null");
  EXPECT_EQ(js("globalThis.seen"), "2");
  // An Array of numbers gives its bytes, as a byte array would.
  EXPECT_EQ(js("c.arrayBufferRsaDecrypt([1, 0xab, 0x1ff], 'k')"), "null");
  EXPECT_EQ(calls_of(Op::rsa_decrypt).back().bytes[0],
            (std::vector<uint8_t>{'0', '1', 'a', 'b', 'f', 'f'}));
  EXPECT_EQ(js("c.arrayBufferRsaDecrypt(ab([1]), Symbol())").rfind("throws: TypeError", 0), 0u);
}

TEST_F(RsaMethodTest, KeyCopyAndPlaintextAreWipedBeforeTheyAreFreed) {
  // Both methods, on success and on a failure that still hands out a buffer.
  device().base64_decode = decodes_to({1, 2, 3});
  for (int32_t n : {5, -2}) {
    SCOPED_TRACE(n);
    device().rsa_decrypt = [n](const unsigned char *, int32_t, const unsigned char *key,
                               int32_t key_len, unsigned char **out) {
      alloc_hooks::watch_secret(key, static_cast<size_t>(key_len));
      *out = fake::new_bytes({'s', 'e', 'c', 'r', 't'});
      alloc_hooks::watch_secret(*out, 5);
      return n;
    };
    js("c.stringRsaDecrypt('AQID', '-----BEGIN KEY-----')");
    js("c.arrayBufferRsaDecrypt(ab([1]), '-----BEGIN KEY-----')");
    alloc_hooks::Secrets s = alloc_hooks::secrets();
    EXPECT_EQ(s.wiped, 4);
    EXPECT_EQ(s.dirty, 0);
    EXPECT_EQ(s.live, 0);
    alloc_hooks::reset();
  }
}

}  // namespace
