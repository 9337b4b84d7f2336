// How AES_Encrypt and AES_Decrypt treat their buffers: whole blocks from
// offset 0, a trailing partial block copied and left alone, distinct and
// in-place buffers alike, nothing written past the length; and properties
// over every length from 0 to a few blocks.
#include <gtest/gtest.h>

#include "aes_test_support.h"
#include "commonclass/aes128.h"

namespace aes_test {
namespace {

// Patterned bytes go through small helpers that guard the memory behind the buffer, and whole
// results are then compared. Encryption and decryption share one signature, so a helper takes
// either as a function pointer. The key is not an argument: it is state that AES_Init leaves
// behind, set by the fixture before each test, so a helper's result depends on the last AES_Init.
// Expected values come from the cipher itself (one block at a time, the other direction, another
// split), not from published answers.
const Bytes kKey = from_hex("000102030405060708090a0b0c0d0e0f");
constexpr std::uint8_t kCanary = 0x5a;

using CipherFn = void (*)(const std::uint8_t *, std::uint8_t *, std::uint32_t, std::uint8_t *);

// fn(src) into a distinct buffer that has a canary behind the length.
Bytes cipher_apart(CipherFn fn, const Bytes &src) {
  // The canary lies outside the length passed on. For 20 bytes it covers offsets 20 to 35, so a
  // cipher that rounded the tail up to a whole block would overwrite 20 to 31 and be caught.
  Bytes dst(src.size() + 16, kCanary);
  fn(src.data(), dst.data(), static_cast<std::uint32_t>(src.size()), nullptr);
  EXPECT_EQ(Bytes(dst.end() - 16, dst.end()), Bytes(16, kCanary)) << "wrote past the length";
  dst.resize(src.size());
  return dst;
}

// The message is taken by value, so the caller's copy stays intact for later comparisons.
Bytes cipher_in_place(CipherFn fn, Bytes buf) {
  buf.resize(buf.size() + 16, kCanary);
  // The size now includes the canary, so 16 is taken off again to pass the message's own length.
  fn(buf.data(), buf.data(), static_cast<std::uint32_t>(buf.size() - 16), nullptr);
  EXPECT_EQ(Bytes(buf.end() - 16, buf.end()), Bytes(16, kCanary)) << "wrote past the length";
  buf.resize(buf.size() - 16);
  return buf;
}

// The reference: every whole block on its own, the rest copied.
Bytes block_by_block(CipherFn fn, const Bytes &in) {
  // Starting from a copy of the input makes the tail right without further code: 20 bytes give one
  // pass at offset 0, and bytes 16 to 19 stay as copied.
  Bytes out = in;
  // Written as a sum because the sizes are unsigned: in.size() - 16 would wrap round for inputs
  // below 16 bytes.
  for (std::size_t off = 0; off + 16 <= in.size(); off += 16)
    fn(in.data() + off, out.data() + off, 16, nullptr);
  return out;
}

class AesBuffers : public testing::Test {
 protected:
  // Runs before every test, so a test that installs another key cannot affect the next one.
  void SetUp() override { AES_Init(kKey.data()); }
};

TEST_F(AesBuffers, Length20EncryptsBytes0To15AndLeavesTheRest) {
  const Bytes m = pattern_bytes(20, 1);
  const Bytes c = cipher_apart(AES_Encrypt, m);
  // Ciphering the first 16 bytes alone must give the same block, so the four tail bytes have no
  // influence on it.
  EXPECT_EQ(Bytes(c.begin(), c.begin() + 16),
            cipher_apart(AES_Encrypt, Bytes(m.begin(), m.begin() + 16)));
  EXPECT_EQ(Bytes(c.begin() + 16, c.end()), Bytes(m.begin() + 16, m.end()));
  EXPECT_EQ(cipher_in_place(AES_Encrypt, m), c);
}

// The same blocks as AES_Encrypt (from offset 0), so decryption undoes it.
TEST_F(AesBuffers, Length20DecryptsBytes0To15AndLeavesTheRest) {
  const Bytes c = pattern_bytes(20, 2);
  const Bytes p = cipher_apart(AES_Decrypt, c);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 16),
            cipher_apart(AES_Decrypt, Bytes(c.begin(), c.begin() + 16)));
  EXPECT_EQ(Bytes(p.begin() + 16, p.end()), Bytes(c.begin() + 16, c.end()));
  EXPECT_EQ(cipher_apart(AES_Decrypt, cipher_apart(AES_Encrypt, c)), c);
}

TEST_F(AesBuffers, BelowOneBlockNothingIsCiphered) {
  for (std::size_t n = 0; n < 16; ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    const Bytes m = pattern_bytes(n, 3);
    EXPECT_EQ(cipher_apart(AES_Encrypt, m), m);
    EXPECT_EQ(cipher_apart(AES_Decrypt, m), m);
    EXPECT_EQ(cipher_in_place(AES_Encrypt, m), m);
    EXPECT_EQ(cipher_in_place(AES_Decrypt, m), m);
  }
}

TEST_F(AesBuffers, LengthZeroTouchesNothing) {
  // With length 0 even null pointers must not be dereferenced.
  AES_Encrypt(nullptr, nullptr, 0, nullptr);
  AES_Decrypt(nullptr, nullptr, 0, nullptr);
  // The two values differ, so a stray copy from a to b would show.
  std::uint8_t a = 1, b = 2;
  AES_Encrypt(&a, &b, 0, nullptr);
  AES_Decrypt(&a, &b, 0, nullptr);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST_F(AesBuffers, FourthArgumentIsNotUsed) {
  const Bytes m = pattern_bytes(48, 4);
  // The canary fill reveals a write to the fourth buffer; comparing with cipher_apart, which
  // passes null there, reveals a result that depends on it.
  Bytes unused(64, kCanary);
  Bytes out(48);
  AES_Encrypt(m.data(), out.data(), 48, unused.data());
  EXPECT_EQ(out, cipher_apart(AES_Encrypt, m));
  AES_Decrypt(out.data(), out.data(), 48, unused.data());
  EXPECT_EQ(out, m);
  EXPECT_EQ(unused, Bytes(64, kCanary));
}

// Properties over every length from 0 to 80 (five blocks).
TEST_F(AesBuffers, EveryLengthUpToFiveBlocks) {
  for (std::size_t n = 0; n <= 80; ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    const Bytes m = pattern_bytes(n, static_cast<std::uint8_t>(n));
    const Bytes c = cipher_apart(AES_Encrypt, m);  // also: source unchanged (m is const)
    EXPECT_EQ(c, block_by_block(AES_Encrypt, m)) << "whole blocks from offset 0, tail copied";
    EXPECT_EQ(cipher_in_place(AES_Encrypt, m), c) << "in place equals out of place";
    EXPECT_EQ(cipher_apart(AES_Decrypt, c), m) << "decryption undoes encryption";
    EXPECT_EQ(cipher_in_place(AES_Decrypt, c), m) << "in place equals out of place";
    // Here decryption gets bytes that no encryption produced. Every 16-byte block is valid input
    // to it, so it must follow the same block rule.
    EXPECT_EQ(cipher_apart(AES_Decrypt, m), block_by_block(AES_Decrypt, m));
    EXPECT_EQ(cipher_apart(AES_Encrypt, cipher_apart(AES_Decrypt, m)), m)
        << "encryption undoes decryption";
  }
}

TEST_F(AesBuffers, DecryptionUndoesEncryptionForEveryLengthUpTo64) {
  for (std::size_t n = 0; n <= 64; ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    const Bytes m = pattern_bytes(n, 0x77);
    EXPECT_EQ(cipher_in_place(AES_Decrypt, cipher_in_place(AES_Encrypt, m)), m);
  }
}

// One call equals two calls on block-aligned halves.
TEST_F(AesBuffers, OneCallEqualsTwoCallsOnBlockAlignedParts) {
  // 103 bytes: six whole blocks and a tail of 7.
  const Bytes m = pattern_bytes(16 * 6 + 7, 5);
  for (CipherFn fn : {AES_Encrypt, AES_Decrypt}) {
    const Bytes whole = cipher_apart(fn, m);
    // Splits run 0, 16, ... 96. Only multiples of 16 qualify, as the first call would otherwise
    // leave a partial block unciphered. At 96 the second call gets nothing but the 7-byte tail,
    // which it has to copy.
    for (std::size_t split = 0; split <= m.size(); split += 16) {
      SCOPED_TRACE("split at " + std::to_string(split));
      Bytes parts(m.size());
      fn(m.data(), parts.data(), static_cast<std::uint32_t>(split), nullptr);
      fn(m.data() + split, parts.data() + split, static_cast<std::uint32_t>(m.size() - split),
         nullptr);
      EXPECT_EQ(parts, whole);
    }
  }
}

TEST_F(AesBuffers, EqualBlocksGiveEqualCiphertextBlocks) {
  Bytes m = pattern_bytes(16, 6);
  m.insert(m.end(), m.begin(), m.end());
  const Bytes c = cipher_apart(AES_Encrypt, m);
  EXPECT_EQ(Bytes(c.begin(), c.begin() + 16), Bytes(c.begin() + 16, c.end()));
  // Rules out a function that merely copies its input, which would pass the check above.
  EXPECT_NE(Bytes(c.begin(), c.begin() + 16), Bytes(m.begin(), m.begin() + 16));
}

TEST_F(AesBuffers, TheLastAesInitDecides) {
  const Bytes m = pattern_bytes(32, 8);
  const Bytes c1 = cipher_apart(AES_Encrypt, m);
  const Bytes other = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  AES_Init(other.data());
  const Bytes c2 = cipher_apart(AES_Encrypt, m);
  EXPECT_NE(c1, c2);
  EXPECT_NE(cipher_apart(AES_Decrypt, c1), m);
  // Going back to the first key must reproduce c1 exactly, so nothing of the second key may linger
  // in either direction.
  AES_Init(kKey.data());
  EXPECT_EQ(cipher_apart(AES_Encrypt, m), c1);
  EXPECT_EQ(cipher_apart(AES_Decrypt, c1), m);
}

}  // namespace
}  // namespace aes_test
