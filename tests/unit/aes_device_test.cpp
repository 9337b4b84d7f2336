// Device-library AES methods against the fake device.
#include <string>
#include <vector>

#include "alloc_hooks.hpp"
#include "js_harness.hpp"

namespace {

using AesDeviceTest = JsTest;
using fake::calls_of;
using fake::device;
using fake::Op;
using Bytes = std::vector<uint8_t>;

// Counts up from start and wraps at 256, since the sum is cast to a byte: seq(3, 254) gives 254,
// 255, 0.
Bytes seq(size_t n, uint8_t start = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(start + i);
  return b;
}

// An operation that writes out[i] = in[i] ^ 0xff over `len` bytes.
int32_t invert(unsigned char *out, const unsigned char *in, uint32_t len, const unsigned char *,
               const unsigned char *) {
  // Handles each byte on its own and does not round len to blocks, so a partial block is inverted
  // too. The key and IV are ignored, so results built on this depend on the data alone.
  for (uint32_t i = 0; i < len; i++) out[i] = in[i] ^ 0xff;
  return 0;
}

TEST_F(AesDeviceTest, EcbCallsOnlyTheOperationOfItsDirection) {
  EXPECT_EQ(js("c.aes128EcbEncrypt([1], [2]).length"), "1");
  EXPECT_EQ(js("c.aes128EcbDecrypt([1], [2]).length"), "1");
  // Comparing the whole list in order also catches an extra call or one in the wrong direction.
  EXPECT_EQ(fake::ops_called(), (std::vector<Op>{Op::aes128_ecb_encrypt, Op::aes128_ecb_decrypt}));
}

TEST_F(AesDeviceTest, EcbGetsWholeZeroFilledBlocks) {
  // A 5-byte block and a 3-byte key reach the operation as 16 bytes each.
  device().aes128_ecb_encrypt = [](const unsigned char *in, const unsigned char *,
                                   unsigned char *out) {
    // Writes all 16 bytes whatever the script's data length was. The method returns only as many
    // numbers as the data had, so five come back below, 10 + 1 = 11 up to 50 + 1 = 51.
    for (int i = 0; i < 16; i++) out[i] = static_cast<unsigned char>(in[i] + 1);
    return 0;
  };
  EXPECT_EQ(js("c.aes128EcbEncrypt([10, 20, 30, 40, 50], [7, 8, 9])"), "[11,21,31,41,51]");
  auto call = calls_of(Op::aes128_ecb_encrypt).at(0);
  EXPECT_EQ(call.bytes[0], (Bytes{10, 20, 30, 40, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(call.bytes[1], (Bytes{7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Longer data keeps its length; bytes the operation does not write are 0.
  EXPECT_EQ(js("c.aes128EcbEncrypt(Array(20).fill(1), []).slice(14)"), "[2,2,0,0,0,0]");
  EXPECT_EQ(js("c.aes128EcbDecrypt([], [])"), "[]");
}

TEST_F(AesDeviceTest, EcbBuffersAreWholeBlocksWhateverTheScriptGives) {
  // The operations take no lengths: each buffer must hold a block.
  alloc_hooks::record_sizes();
  std::vector<size_t> sizes;
  device().aes128_ecb_encrypt = [&](const unsigned char *in, const unsigned char *key,
                                    unsigned char *out) {
    // Measured inside the operation, while the pointers it was handed are still valid.
    sizes = {alloc_hooks::requested_size(in), alloc_hooks::requested_size(key),
             alloc_hooks::requested_size(out)};
    return 0;
  };
  for (const char *args : {"[1, 2, 3], [4]", "[], []", "Array(40).fill(1), Array(40).fill(2)"}) {
    SCOPED_TRACE(args);
    js(std::string("c.aes128EcbEncrypt(") + args + ")");
    // Three sizes prove the operation ran for this case; clearing them at the end of each round
    // keeps an earlier round's sizes from passing for it.
    ASSERT_EQ(sizes.size(), 3u);
    for (size_t n : sizes) EXPECT_GE(n, 16u);
    sizes.clear();
  }
}

TEST_F(AesDeviceTest, KeyAndIvCopiesAreWipedBeforeTheyAreFreed) {
  auto watch = [](const unsigned char *key, const unsigned char *iv) {
    // ECB has no IV, so its callback passes nullptr and only the key is watched.
    alloc_hooks::watch_secret(key, 16);
    if (iv) alloc_hooks::watch_secret(iv, 16);
  };
  device().aes128_ecb_encrypt = [&](const unsigned char *, const unsigned char *key,
                                    unsigned char *) {
    watch(key, nullptr);
    return 0;
  };
  device().aes128_ecb_decrypt = device().aes128_ecb_encrypt;
  device().aes128_cbc_encrypt_buffer = [&](unsigned char *, const unsigned char *, uint32_t,
                                           const unsigned char *key, const unsigned char *iv) {
    watch(key, iv);
    return 0;
  };
  device().aes128_cbc_decrypt_buffer = device().aes128_cbc_encrypt_buffer;
  // The keys and IVs start with nonzero bytes, so a copy that was not wiped differs from an
  // all-zero one.
  js("[c.aes128EcbEncrypt([1], [9, 9]), c.aes128EcbDecrypt([1], [9, 9])]");
  js("[c.aes128CbcEncrypt([1], [9, 9], [8]), c.aes128CbcDecrypt([1], [9, 9], [8])]");
  alloc_hooks::Secrets s = alloc_hooks::secrets();
  // Two ECB calls with a key each and two CBC calls with a key and an IV each: 2 + 4 = 6 copies.
  EXPECT_EQ(s.wiped, 6);
  EXPECT_EQ(s.dirty, 0);
  EXPECT_EQ(s.live, 0);
}

TEST_F(AesDeviceTest, CbcPassesTheLengthAndReturnsThatManyNumbers) {
  device().aes128_cbc_encrypt_buffer = invert;
  device().aes128_cbc_decrypt_buffer = invert;
  // With input 0 to 31, the first result is 0 ^ 255 = 255 and the last is 31 ^ 255 = 224.
  EXPECT_EQ(js("(r => [r.length, r.every((b) => b >= 0 && b <= 255), r[0], r[31]])"
               "(c.aes128CbcEncrypt([...Array(32).keys()], Array(16).fill(1), Array(16).fill(2)))"),
            "[32,true,255,224]");
  auto call = calls_of(Op::aes128_cbc_encrypt_buffer).at(0);
  EXPECT_EQ(call.ints[0], 32);
  EXPECT_EQ(call.bytes[0], seq(32));
  EXPECT_EQ(call.bytes[1], Bytes(16, 1));
  EXPECT_EQ(call.bytes[2], Bytes(16, 2));
  // Both directions are set to the same function, so the numbers cannot tell which one ran; the
  // call record does.
  EXPECT_TRUE(calls_of(Op::aes128_cbc_decrypt_buffer).empty());
}

TEST_F(AesDeviceTest, CbcPositionsLeftUnwrittenAreZero) {
  // Whole blocks only: of 20 bytes the last 4 are not written.
  device().aes128_cbc_decrypt_buffer = [](unsigned char *out, const unsigned char *in, uint32_t len,
                                          const unsigned char *k, const unsigned char *iv) {
    // For 20 bytes, 20 / 16 * 16 = 16, so positions 14 and 15 become 0 ^ 255 = 255 and positions
    // 16 to 19 keep the zeros the output buffer started with.
    return invert(out, in, len / 16 * 16, k, iv);
  };
  EXPECT_EQ(js("c.aes128CbcDecrypt(Array(20).fill(0), [1], [2]).slice(14)"), "[255,255,0,0,0,0]");
  auto call = calls_of(Op::aes128_cbc_decrypt_buffer).at(0);
  EXPECT_EQ(call.bytes[1], (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(js("c.aes128CbcEncrypt([], [], [])"), "[]");
}

TEST_F(AesDeviceTest, CbcDataLongerThanTheUsualBufferIsKeptWhole) {
  device().aes128_cbc_encrypt_buffer = invert;
  // Each byte is 15 ^ 255 = 240; index 4999 is the last one, so a result cut short or left partly
  // unwritten would show.
  EXPECT_EQ(
      js("(r => [r.length, r[1024], r[4999]])(c.aes128CbcEncrypt(Array(5000).fill(15), [], []))"),
      "[5000,240,240]");
}

TEST_F(AesDeviceTest, ConversionFailuresCallNothing) {
  // The search is held to position 0, so this tests for a prefix and leaves the rest of the
  // engine's message open. The bad value is in the IV, the last argument, after data and key that
  // are valid.
  EXPECT_EQ(js("c.aes128CbcEncrypt([1], [2], [Symbol()])").rfind("throws: TypeError", 0), 0u);
  EXPECT_EQ(js("c.aes128EcbDecrypt({ get length() { throw new Error('len'); } }, [])"),
            "throws: Error: len");
  // Covers both calls above: a failure in any argument must come before the device is reached.
  EXPECT_TRUE(fake::ops_called().empty());
}

}  // namespace
