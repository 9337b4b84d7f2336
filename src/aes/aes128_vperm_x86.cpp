// aes128_vperm_x86.cpp - the engine's vector path on x86-64: AES-128 by the
// vector-permute method with the SSSE3 byte shuffle PSHUFB, one block per
// 16-byte register. Constant-time: the S-box is computed from nibble tables
// held in registers (aes128_vperm_tables.h), so no branch and no address
// depends on the key or the data. Only these functions are built for SSSE3;
// the caller checks the CPU first (aes128_paths.h). This file holds the
// SSSE3 primitives; the rounds are aes128_vperm_rounds.h.

#include "aes128_paths.h"

#if defined(__x86_64__)

#include <tmmintrin.h>

#include "aes128_vperm_tables.h"

#define VPERM_TARGET __attribute__((target("ssse3")))
#define VPERM_INLINE inline __attribute__((always_inline, target("ssse3")))
// Eight blocks in flight, each round over them in turn. Their states live in
// memory between rounds, about four instructions per block and round, but
// the 16 registers hold the tables and at most two states, and two blocks
// in registers still leave the pipelines waiting on their chains (64 KiB
// ECB: encryption takes about 0.7 and decryption 0.8 of the time of two in
// registers; bench/aes_vs_openssl.sh).
#define VPERM_LANES 8

namespace {

using aes128_vperm::Tables;

using V = __m128i;

VPERM_INLINE V load(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const V *>(p));
}

VPERM_INLINE V load_aligned(const std::uint8_t *p) {
  return _mm_load_si128(reinterpret_cast<const V *>(p));
}

VPERM_INLINE void store(std::uint8_t *p, V v) { _mm_storeu_si128(reinterpret_cast<V *>(p), v); }

VPERM_INLINE V bytes(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }

VPERM_INLINE V vxor(V a, V b) { return _mm_xor_si128(a, b); }

VPERM_INLINE V load_table(const std::uint8_t (&t)[16]) {
  return _mm_load_si128(reinterpret_cast<const V *>(t));
}

// t[index] per byte; 0 where the index has bit 7 set.
VPERM_INLINE V lookup(const std::uint8_t (&t)[16], V index) {
  return _mm_shuffle_epi8(load_table(t), index);
}

// The bytes of x in the order `order` (aes128_vperm::Tables).
VPERM_INLINE V permute(V x, const std::uint8_t (&order)[16]) {
  return _mm_shuffle_epi8(x, load_table(order));
}

VPERM_INLINE V rot8(const Tables &t, V x) { return permute(x, t.rot8); }

VPERM_INLINE V rot16(const Tables &t, V x) { return permute(x, t.rot16); }

VPERM_INLINE V low_nibbles(V x) { return _mm_and_si128(x, bytes(0x0f)); }

VPERM_INLINE V high_nibbles(V x) { return _mm_and_si128(_mm_srli_epi32(x, 4), bytes(0x0f)); }

VPERM_INLINE V words(std::uint32_t w) { return _mm_set1_epi32(static_cast<int>(w)); }

template <int kColumns>
VPERM_INLINE V words_up(V x) {
  return _mm_slli_si128(x, 4 * kColumns);
}

VPERM_INLINE std::uint8_t first_byte(V x) {
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(x));
}

}  // namespace

#include "aes128_vperm_rounds.h"

#endif  // __x86_64__
