// aes128_hw_arm.cpp - the hardware path on ARM: the AES instructions of the
// Crypto Extensions, in AArch64 (aarch64) and AArch32 (armhf). Contracts:
// aes128_paths.h.
//
// Layout. vld1q_u8 loads a block as the state the instructions expect (byte i
// is row i % 4 of column i / 4), and round keys are stored the same way, so
// the bytes match the portable path with no shuffling.
//
// AESE is AddRoundKey, SubBytes and ShiftRows; AESMC is MixColumns. A cipher
// round is therefore AESE with the round key before the round, then AESMC,
// and the final AddRoundKey is a plain XOR. AESD / AESIMC are the inverse
// steps, which give the equivalent inverse cipher with round keys passed
// through InvMixColumns.
//
// Only the functions that execute the AES instructions are compiled for them
// (target attribute, GCC); hardware_path() itself stays baseline, and the
// caller checks the CPU first. Clang 14 offers the intrinsics only when the
// whole file is compiled for the extension (-march=armv8-a+crypto, and
// -mfpu=crypto-neon-fp-armv8 in 32-bit mode); without that the path is not
// built.
//
// Constant-time: no table lookups and no branches on key or data.

#include "aes128_paths.h"

#if defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP) && __ARM_ARCH >= 7)
#if !defined(__ARM_BIG_ENDIAN) && (!defined(__clang__) || defined(__ARM_FEATURE_AES))
#define AES128_HW_ARM 1
#endif
#endif

#if defined(AES128_HW_ARM)

#include <arm_neon.h>

namespace {

using aes128_internal::kKeyBytes;
using aes128_internal::kRoundKeyBytes;
using aes128_internal::Schedule;
using aes128_internal::Uses;

#if defined(__clang__)
#define AES_HW_TARGET  // the file is compiled for the extension
#elif defined(__aarch64__)
#define AES_HW_TARGET __attribute__((target("+crypto")))
#else
#define AES_HW_TARGET __attribute__((target("fpu=crypto-neon-fp-armv8")))
#endif

// Forced inline so that the round keys stay in registers across the helpers.
#define AES_HW inline __attribute__((always_inline)) AES_HW_TARGET

constexpr int kRounds = 10;
constexpr std::size_t kBlockBytes = 16;

// Rcon of round key r (index 0 unused); indexed by the round only.
constexpr std::uint8_t kRcon[kRounds + 1] = {0,    0x01, 0x02, 0x04, 0x08, 0x10,
                                             0x20, 0x40, 0x80, 0x1b, 0x36};

// Blocks in flight: the 11 round keys and 4 blocks fit AArch32's 16 q
// registers.
constexpr std::size_t kLanes = 4;

// The 11 round keys, in the order the rounds use them.
struct Keys {
  uint8x16_t k[kRounds + 1];
};

AES_HW Keys load_keys(const std::uint8_t *round_keys) {
  Keys keys;
#pragma GCC unroll 11
  for (int r = 0; r <= kRounds; ++r) keys.k[r] = vld1q_u8(round_keys + kBlockBytes * r);
  return keys;
}

// The equivalent inverse cipher's keys: round key 10, InvMixColumns of round
// keys 9 down to 1, round key 0.
AES_HW Keys load_inverse_keys(const std::uint8_t *round_keys) {
  Keys keys;
  keys.k[0] = vld1q_u8(round_keys + kBlockBytes * kRounds);
#pragma GCC unroll 9
  for (int r = 1; r < kRounds; ++r)
    keys.k[r] = vaesimcq_u8(vld1q_u8(round_keys + kBlockBytes * (kRounds - r)));
  keys.k[kRounds] = vld1q_u8(round_keys);
  return keys;
}

// One round: AddRoundKey, (Inv)SubBytes, (Inv)ShiftRows, then (Inv)MixColumns.
template <bool kForward>
AES_HW uint8x16_t cipher_round(uint8x16_t b, uint8x16_t k) {
  return kForward ? vaesmcq_u8(vaeseq_u8(b, k)) : vaesimcq_u8(vaesdq_u8(b, k));
}

// The last round has no (Inv)MixColumns and ends with AddRoundKey.
template <bool kForward>
AES_HW uint8x16_t last_round(uint8x16_t b, uint8x16_t k, uint8x16_t last) {
  return veorq_u8(kForward ? vaeseq_u8(b, k) : vaesdq_u8(b, k), last);
}

// N blocks through the cipher, interleaved so that the instructions of
// different blocks overlap (AESE / AESMC pairs also fuse on many cores).
template <bool kForward, std::size_t N>
AES_HW void cipher_blocks(const Keys &keys, const std::uint8_t *src, std::uint8_t *dst) {
  uint8x16_t b[N];
#pragma GCC unroll 4
  for (std::size_t j = 0; j < N; ++j) b[j] = vld1q_u8(src + kBlockBytes * j);
#pragma GCC unroll 9
  for (int r = 0; r < kRounds - 1; ++r) {
#pragma GCC unroll 4
    for (std::size_t j = 0; j < N; ++j) b[j] = cipher_round<kForward>(b[j], keys.k[r]);
  }
#pragma GCC unroll 4
  for (std::size_t j = 0; j < N; ++j)
    vst1q_u8(dst + kBlockBytes * j,
             last_round<kForward>(b[j], keys.k[kRounds - 1], keys.k[kRounds]));
}

// All blocks of a group are loaded before any is stored, so src == dst is safe.
template <bool kForward>
AES_HW void cipher_all(const Keys &keys, const std::uint8_t *src, std::uint8_t *dst,
                       std::size_t blocks) {
  for (; blocks >= kLanes; blocks -= kLanes) {
    cipher_blocks<kForward, kLanes>(keys, src, dst);
    src += kBlockBytes * kLanes;
    dst += kBlockBytes * kLanes;
  }
  for (; blocks != 0; --blocks) {
    cipher_blocks<kForward, 1>(keys, src, dst);
    src += kBlockBytes;
    dst += kBlockBytes;
  }
}

// KeyExpansion one round key (four words) per step. SubWord without a table:
// with w3 in all four columns, every row holds one byte of w3 throughout, so
// ShiftRows moves nothing and AESE with a zero round key leaves SubWord(w3) in
// each column. The vector repeats every four bytes, so turning it by one byte
// is RotWord in each column. The two shifted XORs turn [w0, w1, w2, w3] into
// [w0, w0^w1, w0^w1^w2, w0^w1^w2^w3]; adding t = SubWord(RotWord(w3)) ^ Rcon
// to each word then gives the next four words.
AES_HW_TARGET void expand(const std::uint8_t key[kKeyBytes],
                          std::uint8_t round_keys[kRoundKeyBytes]) {
  const uint32x4_t zero = vdupq_n_u32(0);
  uint32x4_t k = vreinterpretq_u32_u8(vld1q_u8(key));
  vst1q_u8(round_keys, vreinterpretq_u8_u32(k));
  for (int r = 1; r <= kRounds; ++r) {
    uint8x16_t t = vreinterpretq_u8_u32(vdupq_n_u32(vgetq_lane_u32(k, 3)));
    t = vaeseq_u8(t, vreinterpretq_u8_u32(zero));
    t = vextq_u8(t, t, 1);
    const uint32x4_t sub = veorq_u32(vreinterpretq_u32_u8(t), vdupq_n_u32(kRcon[r]));
    k = veorq_u32(k, vextq_u32(zero, k, 3));
    k = veorq_u32(k, vextq_u32(zero, k, 2));
    k = veorq_u32(k, sub);
    vst1q_u8(round_keys + kBlockBytes * r, vreinterpretq_u8_u32(k));
  }
}

AES_HW_TARGET void encrypt(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                           std::size_t blocks) {
  cipher_all<true>(load_keys(schedule.round_keys), src, dst, blocks);
}

AES_HW_TARGET void decrypt(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                           std::size_t blocks) {
  cipher_all<false>(load_inverse_keys(schedule.round_keys), src, dst, blocks);
}

// The round keys are all the cipher takes: the InvMixColumns of the
// decryption keys costs no more per call than loading prepared ones would.
AES_HW_TARGET void expand_schedule(const std::uint8_t key[kKeyBytes], Schedule &schedule, Uses) {
  schedule.prepared_by = nullptr;
  schedule.prepared = 0;
  expand(key, schedule.round_keys);
}

constexpr aes128_internal::Path kHardware = {"hardware", expand_schedule, encrypt, decrypt};

}  // namespace

namespace aes128_internal {

const Path *hardware_path() { return &kHardware; }

}  // namespace aes128_internal

#elif defined(__aarch64__) || defined(__arm__)

namespace aes128_internal {

const Path *hardware_path() { return nullptr; }

}  // namespace aes128_internal

#endif
