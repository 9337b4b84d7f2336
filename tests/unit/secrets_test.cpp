// Every copy the module makes of a key, an IV or a plaintext is zero when it
// is freed, on the failure paths too. Each case gives the secret a size no
// other allocation of the call has (3001 or 3008 bytes), and the allocator
// hooks watch every buffer of that size.
#include <string>

#include "alloc_hooks.hpp"
#include "js_harness.hpp"

namespace {

using SecretsTest = JsTest;

// A 3001-element array-like of 7s whose last element throws: the copy being
// filled holds 3000 secret bytes when the conversion fails.
constexpr const char *kThrowsAtTheEnd =
    "new Proxy({}, {get: (t, k) => k === 'length' ? 3001 : k === '3000' ? "
    "(() => { throw new Error('late'); })() : 7})";

TEST_F(SecretsTest, CopiesOfKeysIvsAndPlaintextAreWipedBeforeTheyAreFreed) {
  const std::string k3001 = "Array(3001).fill(7)", d3008 = "Array(3008).fill(7)";
  const std::string thrower = kThrowsAtTheEnd;
  struct Case {
    std::string call;
    size_t size;
    int copies;  // buffers of that size the call makes
  } cases[] = {
      {"c.aes128EcbEncrypt([1], " + k3001 + ")", 3001, 1},
      // The data, the block buffer it is copied to and the output.
      {"c.aes128EcbEncrypt(" + k3001 + ", [1])", 3001, 3},
      {"c.aes128EcbDecrypt(" + k3001 + ", [1])", 3001, 3},
      {"c.aes128CbcEncrypt([1], " + k3001 + ", [2])", 3001, 1},
      {"c.aes128CbcEncrypt([1], [2], " + k3001 + ")", 3001, 1},
      {"c.aes128CbcDecrypt(" + d3008 + ", [1], [2])", 3008, 3},
      {"c.hmacMd5HashFile('/f', " + k3001 + ")", 3001, 1},
      {"c.aes128Pkcs7PaddingEncode(new Uint8Array(4), " + k3001 + ")", 3001, 1},
      {"c.aes128Pkcs7PaddingDecode(" + d3008 + ", Array(16).fill(1))", 3008, 1},
      {"c.arrayBufferRsaDecrypt(new ArrayBuffer(1), 'k'.repeat(3001))", 3001, 1},
      // A conversion that throws halfway leaves no secret bytes behind.
      {"c.aes128EcbEncrypt([1], " + thrower + ")", 3001, 1},
      {"c.aes128CbcEncrypt([1], [2], " + thrower + ")", 3001, 1},
      {"c.hmacMd5HashFile('/f', " + thrower + ")", 3001, 1},
      {"c.aes128Pkcs7PaddingEncode(new Uint8Array(4), " + thrower + ")", 3001, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.call);
    alloc_hooks::watch_size(k.size);
    js(k.call);
    alloc_hooks::Secrets s = alloc_hooks::secrets();
    EXPECT_EQ(s.wiped, k.copies);
    EXPECT_EQ(s.dirty, 0);
    EXPECT_EQ(s.live, 0);
    alloc_hooks::reset();
  }
}

}  // namespace
