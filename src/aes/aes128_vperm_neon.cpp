// aes128_vperm_neon.cpp - the engine's vector path on ARM (aarch64, and
// armhf with NEON): AES-128 by the vector-permute method with the NEON table
// lookup TBL, one block per 16-byte register. Constant-time: the S-box is
// computed from nibble tables held in registers (aes128_vperm_tables.h), so
// no branch and no address depends on the key or the data. On armhf only
// these functions are built for NEON, which the caller checks first
// (aes128_paths.h); on other targets vector_path() is null (x86-64 has its
// own file). This file holds the NEON primitives; the rounds are
// aes128_vperm_rounds.h.

#include "aes128_paths.h"

#if (defined(__aarch64__) || (defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7)) && \
    !defined(__ARM_BIG_ENDIAN)
#define VPERM_NEON 1
#endif

#if defined(VPERM_NEON)

// armhf: GCC builds these functions alone for NEON; Clang needs -mfpu=neon
// for the file.
#if defined(__aarch64__) || defined(__ARM_NEON)
#define VPERM_TARGET
#elif defined(__GNUC__) && !defined(__clang__)
#define VPERM_TARGET __attribute__((target("fpu=neon")))
#else
#error "build aes128_vperm_neon.cpp with -mfpu=neon"
#endif

#include <arm_neon.h>

#include "aes128_vperm_tables.h"

#define VPERM_INLINE inline __attribute__((always_inline)) VPERM_TARGET

namespace {

using aes128_vperm::Tables;

using V = uint8x16_t;

VPERM_INLINE V load(const std::uint8_t *p) { return vld1q_u8(p); }

VPERM_INLINE V load_aligned(const std::uint8_t *p) { return vld1q_u8(p); }

VPERM_INLINE void store(std::uint8_t *p, V v) { vst1q_u8(p, v); }

VPERM_INLINE V bytes(std::uint8_t b) { return vdupq_n_u8(b); }

VPERM_INLINE V vxor(V a, V b) { return veorq_u8(a, b); }

VPERM_INLINE V load_table(const std::uint8_t (&t)[16]) { return vld1q_u8(t); }

// table[index] per byte; 0 where the index is 16 or more.
VPERM_INLINE V lookup(V table, V index) {
#if defined(__aarch64__)
  return vqtbl1q_u8(table, index);
#else
  // VTBL on each half, written out: from vtbl2_u8 and vcombine_u8, GCC copies
  // the halves of the table and of the result between registers (armhf
  // encryption: 54 instead of 29 instructions per byte).
  V r;
  asm("vtbl.8 %e0, {%e1, %f1}, %e2\n\tvtbl.8 %f0, {%e1, %f1}, %f2"
      : "=&w"(r)
      : "w"(table), "w"(index));
  return r;
#endif
}

VPERM_INLINE V lookup(const std::uint8_t (&t)[16], V index) { return lookup(load_table(t), index); }

// The bytes of x in the order `order` (aes128_vperm::Tables).
VPERM_INLINE V permute(V x, const std::uint8_t (&order)[16]) {
  return lookup(x, load_table(order));
}

// Each column [a0, a1, a2, a3] -> [a1, a2, a3, a0]: one TBL on aarch64; on
// armhf, where a lookup of 16 bytes is two, a turn of the 32-bit lanes.
VPERM_INLINE V rot8(const Tables &t, V x) {
#if defined(__aarch64__)
  return permute(x, t.rot8);
#else
  static_cast<void>(t);
  const uint32x4_t w = vreinterpretq_u32_u8(x);
  return vreinterpretq_u8_u32(vsriq_n_u32(vshlq_n_u32(w, 24), w, 8));
#endif
}

// Each column -> [a2, a3, a0, a1].
VPERM_INLINE V rot16(const Tables &, V x) {
  return vreinterpretq_u8_u16(vrev32q_u16(vreinterpretq_u16_u8(x)));
}

VPERM_INLINE V low_nibbles(V x) { return vandq_u8(x, bytes(0x0f)); }

VPERM_INLINE V high_nibbles(V x) { return vshrq_n_u8(x, 4); }

VPERM_INLINE V words(std::uint32_t w) { return vreinterpretq_u8_u32(vdupq_n_u32(w)); }

template <int kColumns>
VPERM_INLINE V words_up(V x) {
  return vextq_u8(bytes(0), x, 16 - 4 * kColumns);
}

VPERM_INLINE std::uint8_t first_byte(V x) { return vgetq_lane_u8(x, 0); }

}  // namespace

#include "aes128_vperm_rounds.h"

#elif !defined(__x86_64__)  // no vector path on this target (x86-64: aes128_vperm_x86.cpp)

namespace aes128_internal {

#pragma GCC visibility push(hidden)
std::uint8_t vector_sbox_for_test(std::uint8_t x, bool inverse);
#pragma GCC visibility pop

const Path *vector_path() { return nullptr; }

// Not called: there is no vector path to test.
std::uint8_t vector_sbox_for_test(std::uint8_t, bool) { return 0; }

}  // namespace aes128_internal

#endif  // VPERM_NEON
