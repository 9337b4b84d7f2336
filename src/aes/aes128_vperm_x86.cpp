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
// Eight blocks in flight, each round over them in turn, their states in
// memory between rounds: an out-of-order core overlaps one block's serial
// chain with the next's, and one body of one block serves every count and
// both directions (aes128_vperm_rounds.h). The rounds themselves are below
// (encrypt_round, decrypt_round, final_round). 64 KiB ECB takes about 0.64
// of the time of OpenSSL's vector-permute code (bench/aes_vs_openssl.sh).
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

// A table as the 16-byte object that an asm memory operand names (the
// tables are 16-byte aligned, as SSE memory operands must be).
VPERM_INLINE const V &table(const std::uint8_t (&t)[16]) { return *reinterpret_cast<const V *>(t); }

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

// The rounds below are written out in assembly: the compiler's version of
// a round takes about six instructions more (copies of the nibble mask and
// of the state, the inverse's sums taken again), and the rounds are most of
// the cipher's time. Each takes the state x and the round key k in
// registers, and `Held`, the constants kept in registers across the blocks;
// the other tables, each read once a round, are memory operands (16-byte
// aligned, as SSE memory operands must be). No branch and no address
// depends on x.
//
// Held holds its constants as values loaded once before the rounds, not as
// reads of the tables, so that the compiler need not load them again after
// each state is stored.
struct Held {
  V mask, inv, c_over;
};

VPERM_INLINE Held held(const Tables &t) {
  return {bytes(0x0f), load_table(t.inv), load_table(t.c_over)};
}

// clang-format off

// The rows shifted, then the inverse of each byte (`invert` in
// aes128_vperm_rounds.h) into a = io, b = jo; x, i and c are then free.
#define VPERM_INVERT                                         \
  "pshufb  %[shift], %[x]\n\t"                               \
  "movdqa  %[x], %[i]\n\t"                                   \
  "psrld   $4, %[i]\n\t"                                     \
  "pand    %[mask], %[i]\n\t"    /* i: high nibbles */       \
  "pand    %[mask], %[x]\n\t"    /* x: low nibbles, k */     \
  "movdqa  %[c_over], %[a]\n\t"                              \
  "pshufb  %[x], %[a]\n\t"       /* a: c/k */                \
  "pxor    %[i], %[x]\n\t"       /* x: j = i ^ k */          \
  "movdqa  %[inv], %[b]\n\t"                                 \
  "pshufb  %[i], %[b]\n\t"                                   \
  "pxor    %[a], %[b]\n\t"       /* b: 1/i ^ c/k */          \
  "movdqa  %[inv], %[c]\n\t"                                 \
  "pshufb  %[x], %[c]\n\t"                                   \
  "pxor    %[a], %[c]\n\t"       /* c: 1/j ^ c/k */          \
  "movdqa  %[inv], %[a]\n\t"                                 \
  "pshufb  %[b], %[a]\n\t"                                   \
  "pxor    %[x], %[a]\n\t"       /* a: io */                 \
  "movdqa  %[inv], %[b]\n\t"                                 \
  "pshufb  %[c], %[b]\n\t"                                   \
  "pxor    %[i], %[b]\n\t"       /* b: jo */

// out = t0[io] ^ t1[jo], with `spare` overwritten.
#define VPERM_OUTPUT(t0, t1, out, spare)                     \
  "movdqa  %[" t0 "], %[" out "]\n\t"                        \
  "pshufb  %[a], %[" out "]\n\t"                             \
  "movdqa  %[" t1 "], %[" spare "]\n\t"                      \
  "pshufb  %[b], %[" spare "]\n\t"                           \
  "pxor    %[" spare "], %[" out "]\n\t"

#define VPERM_OPERANDS(shift_rows)                           \
  [x] "+x"(x), [i] "=&x"(i), [a] "=&x"(a), [b] "=&x"(b),     \
  [c] "=&x"(c)                                               \
  : [shift] "m"(table(shift_rows)), [mask] "x"(h.mask),      \
    [c_over] "x"(h.c_over), [inv] "x"(h.inv), [k] "x"(k)

// A middle round of encryption: A = enc_out[0], m = enc_out[1] ^ rot8(A),
// then x = m ^ rot8(m ^ rot16(A)) ^ k (encrypt_mix).
VPERM_INLINE V encrypt_round(const Tables &t, V x, V k, const Held &h) {
  V i, a, b, c;
  asm(VPERM_INVERT
      VPERM_OUTPUT("o00", "o01", "x", "i")
      VPERM_OUTPUT("o10", "o11", "c", "i")
      "movdqa  %[x], %[a]\n\t"
      "pshufb  %[rot8], %[a]\n\t"
      "pxor    %[a], %[c]\n\t"       /* c: m */
      "pshufb  %[rot16], %[x]\n\t"
      "pxor    %[c], %[x]\n\t"
      "pshufb  %[rot8], %[x]\n\t"
      "pxor    %[c], %[x]\n\t"
      "pxor    %[k], %[x]"
      : VPERM_OPERANDS(t.shift_rows),
        [o00] "m"(table(t.enc_out[0][0])), [o01] "m"(table(t.enc_out[0][1])),
        [o10] "m"(table(t.enc_out[1][0])), [o11] "m"(table(t.enc_out[1][1])),
        [rot8] "m"(table(t.rot8)), [rot16] "m"(table(t.rot16)));
  return x;
}

// A middle round of decryption: m = dec_out[0], three times
// m = rot8(m) ^ dec_out[n], then x = m ^ k (decrypt_mix).
VPERM_INLINE V decrypt_round(const Tables &t, V x, V k, const Held &h) {
  V i, a, b, c;
  asm(VPERM_INVERT
      VPERM_OUTPUT("d00", "d01", "x", "i")
      "pshufb  %[rot8], %[x]\n\t"
      VPERM_OUTPUT("d10", "d11", "c", "i")
      "pxor    %[c], %[x]\n\t"
      "pshufb  %[rot8], %[x]\n\t"
      VPERM_OUTPUT("d20", "d21", "c", "i")
      "pxor    %[c], %[x]\n\t"
      "pshufb  %[rot8], %[x]\n\t"
      VPERM_OUTPUT("d30", "d31", "c", "i")
      "pxor    %[c], %[x]\n\t"
      "pxor    %[k], %[x]"
      : VPERM_OPERANDS(t.inv_shift_rows),
        [d00] "m"(table(t.dec_out[0][0])), [d01] "m"(table(t.dec_out[0][1])),
        [d10] "m"(table(t.dec_out[1][0])), [d11] "m"(table(t.dec_out[1][1])),
        [d20] "m"(table(t.dec_out[2][0])), [d21] "m"(table(t.dec_out[2][1])),
        [d30] "m"(table(t.dec_out[3][0])), [d31] "m"(table(t.dec_out[3][1])),
        [rot8] "m"(table(t.rot8)));
  return x;
}

// The last round of either direction: the rows shifted by `shift`, the
// inverse, the output tables `out` (no mix), and the round key k.
VPERM_INLINE V final_round(const std::uint8_t (&shift)[16], const std::uint8_t (&out)[2][16],
                           V x, V k, const Held &h) {
  V i, a, b, c;
  asm(VPERM_INVERT
      VPERM_OUTPUT("o0", "o1", "x", "i")
      "pxor    %[k], %[x]"
      : VPERM_OPERANDS(shift),
        [o0] "m"(table(out[0])), [o1] "m"(table(out[1])));
  return x;
}

#undef VPERM_OPERANDS
#undef VPERM_OUTPUT
#undef VPERM_INVERT

// clang-format on

}  // namespace

#include "aes128_vperm_rounds.h"

#endif  // __x86_64__
