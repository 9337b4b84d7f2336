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
// Constant-time: no lookups in memory and no branches on key or data (the key
// expansion's TBL permutes a register by a fixed index).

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

// KeyExpansion a round key at a time, arranged for latency. The textbook
// step K' = P(K) ^ T, with P the running XOR of the four words ([w0, w0^w1,
// w0^w1^w2, w0^w1^w2^w3]) and T four copies of t = SubWord(RotWord(w3)) ^
// Rcon, puts six dependent instructions between one round key and the next
// (lane copy, AESE, byte turn, and P's and T's XORs). Here:
//  - G, SubWord(RotWord(w3)) in all four columns, comes from AESE of w3 in
//    all four columns: every row then holds one byte throughout, so ShiftRows
//    moves nothing. Rcon is added apart;
//  - the rest of round key r comes from two steps back: K_r = P2(K_r-2) ^
//    P(T_r-1) ^ T_r, where P2(k) = P(P(k)) = k ^ (k << 64) = [w0, w1, w0^w2,
//    w1^w3] and P(T) = [t, 0, t, 0]. So K_r = H_r ^ G_r, where H_r = P2(K_r-2)
//    ^ the Rcon of both steps (kRconWords) ^ (G_r-1 & [1, 0, 1, 0]) needs
//    nothing of step r; G_r-1 comes into it last.
// AArch64 gets G_r from K_r-1 with one table lookup (TBL turns word 3 and
// copies it to every column) and AESE with a zero round key: the chain is
// TBL, AESE and the XOR into K_r. AArch32's lookup fills eight bytes at a
// time, so there the XOR is moved into AESE instead: w3 of K_r-1 in every
// column is H_r-1 ^ G_r-1 with word 3 of H_r-1 copied (VDUP) to every column
// (G_r-1 already is one word four times), AESE adds the two, and a byte turn
// of its result is G_r; the chain is AESE and VEXT, and the copy and the XOR
// into K_r are beside it.
struct RconWords {
  std::uint32_t w[kRounds][4];  // row r - 1 for step r
};

// Step r >= 2: [rc(r-1) ^ rc(r), rc(r), rc(r-1) ^ rc(r), rc(r)], the Rcon
// part of P(T_r-1) ^ T_r. Step 1 has no T before it: rc(1) in every word.
constexpr RconWords rcon_words() {
  RconWords t{};
  for (int r = 1; r <= kRounds; ++r) {
    const std::uint32_t now = kRcon[r];
    const std::uint32_t both = r == 1 ? now : now ^ kRcon[r - 1];
    t.w[r - 1][0] = both;
    t.w[r - 1][1] = now;
    t.w[r - 1][2] = both;
    t.w[r - 1][3] = now;
  }
  return t;
}

constexpr RconWords kRconWords = rcon_words();

// v, which the compiler may not see through: it keeps the XORs of H_r in the
// order above (re-associated, they would land after G_r, on the chain) and
// the Rcon rows read from one base register.
template <typename T>
AES_HW T opaque(T v) {
  asm("" : "+w"(v));
  return v;
}

template <typename T>
AES_HW T *opaque_pointer(T *p) {
  asm("" : "+r"(p));
  return p;
}

// p + n, for walking the Rcon rows and the round keys. AArch64 loads and
// stores at offsets from one register; AArch32 has no offset form for them,
// so there the pointer steps, opaque so that each access writes back its own
// address.
template <typename T>
AES_HW T *advance(T *p, std::size_t n) {
#if defined(__aarch64__)
  return p + n;
#else
  return opaque_pointer(p + n);
#endif
}

// Zero, made the same way everywhere so that one register serves.
AES_HW uint8x16_t zero() { return vdupq_n_u8(0); }

AES_HW uint32x4_t p2(uint32x4_t k) {
  return veorq_u32(k, vextq_u32(vreinterpretq_u32_u8(zero()), k, 2));
}

AES_HW uint32x4_t prefix_xor(uint32x4_t k) {
  return p2(veorq_u32(k, vextq_u32(vreinterpretq_u32_u8(zero()), k, 3)));
}

// G_r of round key K_r-1 = H_r-1 ^ G_r-1 (at the start H is the key, G zero).
#if defined(__aarch64__)
constexpr std::uint8_t kRotateWord3[16] = {13, 14, 15, 12, 13, 14, 15, 12,
                                           13, 14, 15, 12, 13, 14, 15, 12};

AES_HW uint32x4_t sub_rot_word3(uint32x4_t k, uint32x4_t, uint32x4_t) {
  const uint8x16_t w3 = vqtbl1q_u8(vreinterpretq_u8_u32(k), vld1q_u8(kRotateWord3));
  return vreinterpretq_u32_u8(vaeseq_u8(w3, zero()));
}
#else
AES_HW uint32x4_t sub_rot_word3(uint32x4_t, uint32x4_t h, uint32x4_t g) {
  const uint32x4_t h3 = vdupq_lane_u32(vget_high_u32(h), 1);
  const uint8x16_t s = vaeseq_u8(vreinterpretq_u8_u32(g), vreinterpretq_u8_u32(h3));
  return vreinterpretq_u32_u8(vextq_u8(s, s, 1));
}
#endif

AES_HW_TARGET void expand(const std::uint8_t key[kKeyBytes],
                          std::uint8_t round_keys[kRoundKeyBytes]) {
  const uint32x4_t even = vreinterpretq_u32_u64(vdupq_n_u64(0xffffffffu));
  const std::uint32_t *rcon = opaque_pointer(kRconWords.w[0]);
  std::uint8_t *out = round_keys;
  uint32x4_t k = vreinterpretq_u32_u8(vld1q_u8(key));
  vst1q_u8(out, vreinterpretq_u8_u32(k));
  out += kBlockBytes;
  // P(key) stands for P2(K_-1) and zero for G_0, which makes the first step
  // the textbook one.
  uint32x4_t p2_older = prefix_xor(k);
  uint32x4_t p2_old = p2(k);
  uint32x4_t h_old = k;
  uint32x4_t g_old = vreinterpretq_u32_u8(zero());
#pragma GCC unroll 10
  for (int r = 1; r <= kRounds; ++r) {
    const uint32x4_t base = opaque(veorq_u32(p2_older, vld1q_u32(rcon)));
    rcon = advance(rcon, 4);
    const uint32x4_t h = opaque(veorq_u32(base, vandq_u32(g_old, even)));
    const uint32x4_t g = sub_rot_word3(k, h_old, g_old);
    k = veorq_u32(h, g);
    vst1q_u8(out, vreinterpretq_u8_u32(k));
    out = advance(out, kBlockBytes);
    p2_older = p2_old;
    p2_old = p2(k);
    h_old = h;
    g_old = g;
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
