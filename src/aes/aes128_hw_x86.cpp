// aes128_hw_x86.cpp - the hardware path on x86-64: the AES instructions
// (AES-NI). Contracts: aes128_paths.h.
//
// Layout. A block loaded with one 16-byte load is the state exactly as the
// instructions expect it (byte i is row i % 4 of column i / 4), and the
// schedule's round keys are stored the same way, so the bytes match the
// portable path with no shuffling.
//
// Only the functions that execute the AES instructions are compiled for them
// (target attribute); the rest of the module, and hardware_path() itself, stay
// baseline x86-64. The caller checks the CPU first. On ARM targets
// aes128_hw_arm.cpp defines hardware_path(); on any other it answers null.
//
// Constant-time: no table lookups and no branches on key or data; every
// secret only passes through the AES instructions, XORs and byte shifts.

#include "aes128_paths.h"

#if defined(__x86_64__)

#include <immintrin.h>
#include <wmmintrin.h>

namespace {

using aes128_internal::kKeyBytes;
using aes128_internal::kRoundKeyBytes;
using aes128_internal::Schedule;
using aes128_internal::Uses;

// Forced inline so that the round keys stay in registers across the helpers.
#define AES_HW inline __attribute__((always_inline, target("aes,ssse3")))
#define AES_HW_ENTRY __attribute__((target("aes,ssse3")))

constexpr int kRounds = 10;
constexpr std::size_t kBlockBytes = 16;

// Rcon of round key r (index 0 unused); indexed by the round only.
constexpr std::uint8_t kRcon[kRounds + 1] = {0,    0x01, 0x02, 0x04, 0x08, 0x10,
                                             0x20, 0x40, 0x80, 0x1b, 0x36};

// Blocks in flight: the 11 round keys and 4 blocks fill 15 of the 16 xmm
// registers. With 8, GCC spills round keys to the stack and the time per byte
// stays the same.
constexpr std::size_t kLanes = 4;

AES_HW __m128i load(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

AES_HW void store(std::uint8_t *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// The 11 round keys of a schedule.
struct Keys {
  __m128i k[kRounds + 1];
};

AES_HW Keys load_keys(const std::uint8_t *round_keys) {
  Keys keys;
#pragma GCC unroll 11
  for (int r = 0; r <= kRounds; ++r) keys.k[r] = load(round_keys + kBlockBytes * r);
  return keys;
}

// The decryption keys of the equivalent inverse cipher, in the order they are
// used: round key 10, InvMixColumns of round keys 9 down to 1, round key 0.
AES_HW Keys load_inverse_keys(const std::uint8_t *round_keys) {
  Keys keys;
  keys.k[0] = load(round_keys + kBlockBytes * kRounds);
#pragma GCC unroll 9
  for (int r = 1; r < kRounds; ++r)
    keys.k[r] = _mm_aesimc_si128(load(round_keys + kBlockBytes * (kRounds - r)));
  keys.k[kRounds] = load(round_keys);
  return keys;
}

// N blocks through the cipher (kForward) or the equivalent inverse cipher,
// interleaved so that the instructions of different blocks overlap.
template <bool kForward, std::size_t N>
AES_HW void cipher_blocks(const Keys &keys, const std::uint8_t *src, std::uint8_t *dst) {
  __m128i b[N];
#pragma GCC unroll 8
  for (std::size_t j = 0; j < N; ++j) b[j] = _mm_xor_si128(load(src + kBlockBytes * j), keys.k[0]);
#pragma GCC unroll 9
  for (int r = 1; r < kRounds; ++r) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < N; ++j)
      b[j] = kForward ? _mm_aesenc_si128(b[j], keys.k[r]) : _mm_aesdec_si128(b[j], keys.k[r]);
  }
#pragma GCC unroll 8
  for (std::size_t j = 0; j < N; ++j) {
    b[j] = kForward ? _mm_aesenclast_si128(b[j], keys.k[kRounds])
                    : _mm_aesdeclast_si128(b[j], keys.k[kRounds]);
    store(dst + kBlockBytes * j, b[j]);
  }
}

// All blocks are loaded before any is stored, so src == dst is safe.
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
// step k' = P(k) ^ T, with P the running XOR of the four words ([w0, w0^w1,
// w0^w1^w2, w0^w1^w2^w3]) and T four copies of SubWord(RotWord(w3)) ^ Rcon,
// puts P's four dependent instructions between one round key and the next.
// Here only word 3 is on that chain:
//  - w3 of round key r is (the XOR of the words of key r-1) ^ t; that XOR is
//    w1 ^ w3 of key r-2 (the four t's of key r-1, and w0 and w2, cancel), so
//    it is known a step early;
//  - whole round keys come from two steps back: key r = P2(key r-2) ^
//    P(T of step r-1) ^ T of step r, where P2(k) = P(P(k)) = k ^ (k << 64)
//    = [w0, w1, w0^w2, w1^w3] and P(T) = [t, 0, t, 0].
// Each step then waits for one AESKEYGENASSIST and one XOR. AESKEYGENASSIST
// with a zero Rcon puts SubWord(RotWord(w3)) in its top word, and Rcon is added
// apart, so that one loop serves all ten steps (the instruction takes Rcon only
// as an immediate).
class KeyStream {
 public:
  AES_HW explicit KeyStream(__m128i key)
      : word3_(key), p2_older_(prefix_xor(key)), p2_old_(p2(key)), t_old_(_mm_setzero_si128()) {}

  // Round key r; call for r = 1 to 10 in order.
  AES_HW __m128i next(int r) {
    const __m128i rcon = _mm_set1_epi32(kRcon[r]);
    const __m128i g = _mm_aeskeygenassist_si128(word3_, 0);
    word3_ = _mm_xor_si128(_mm_xor_si128(p2_older_, rcon), g);
    const __m128i t = _mm_xor_si128(_mm_shuffle_epi32(g, 0xff), rcon);
    const __m128i k =
        _mm_xor_si128(_mm_xor_si128(p2_older_, _mm_and_si128(t_old_, even_words())), t);
    p2_older_ = p2_old_;
    p2_old_ = p2(k);
    t_old_ = t;
    return k;
  }

 private:
  AES_HW static __m128i p2(__m128i k) { return _mm_xor_si128(k, _mm_slli_si128(k, 8)); }
  AES_HW static __m128i prefix_xor(__m128i k) {
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return p2(k);
  }
  AES_HW static __m128i even_words() { return _mm_setr_epi32(-1, 0, -1, 0); }

  __m128i word3_;     // word 3: w3 of the last round key (only word 3 is meaningful)
  __m128i p2_older_;  // P2 of the key before the last; at the start P(key), with t_old_ = 0
  __m128i p2_old_;    // P2 of the last round key
  __m128i t_old_;     // T of the last step
};

AES_HW_ENTRY void expand(const std::uint8_t key[kKeyBytes],
                         std::uint8_t round_keys[kRoundKeyBytes]) {
  const __m128i k = load(key);
  store(round_keys, k);
  KeyStream stream(k);
  for (int r = 1; r <= kRounds; ++r) store(round_keys + kBlockBytes * r, stream.next(r));
}

AES_HW_ENTRY void encrypt(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                          std::size_t blocks) {
  cipher_all<true>(load_keys(schedule.round_keys), src, dst, blocks);
}

AES_HW_ENTRY void decrypt(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                          std::size_t blocks) {
  cipher_all<false>(load_inverse_keys(schedule.round_keys), src, dst, blocks);
}

// The round keys are all the cipher takes: the InvMixColumns of the
// decryption keys costs no more per call than loading prepared ones would.
AES_HW_ENTRY void expand_schedule(const std::uint8_t key[kKeyBytes], Schedule &schedule, Uses) {
  schedule.prepared_by = nullptr;
  schedule.prepared = 0;
  expand(key, schedule.round_keys);
}

constexpr aes128_internal::Path kHardware = {"hardware", expand_schedule, encrypt, decrypt};

}  // namespace

namespace aes128_internal {

const Path *hardware_path() { return &kHardware; }

}  // namespace aes128_internal

#elif !defined(__aarch64__) && !defined(__arm__)  // ARM: aes128_hw_arm.cpp

namespace aes128_internal {

const Path *hardware_path() { return nullptr; }

}  // namespace aes128_internal

#endif
