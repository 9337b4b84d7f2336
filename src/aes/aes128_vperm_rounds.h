// aes128_vperm_rounds.h - the rounds of the engine's vector path, written
// once for the two files that build it: aes128_vperm_x86.cpp (SSSE3) and
// aes128_vperm_neon.cpp (NEON). Each includes this file last, after it has
// defined, in an unnamed namespace:
//   VPERM_TARGET, VPERM_INLINE   the attributes of its functions;
//   V                            one 16-byte register;
//   load, store, bytes           a block in and out, a byte in every lane;
//   vxor                         XOR (xor itself is a C++ keyword);
//   lookup(t, index)             t[index] per byte, 0 for kInfinite;
//   permute(x, order)            the bytes of x in the order `order`;
//   rot8(t, x), rot16(t, x)      each column turned by one and by two rows;
//   low_nibbles, high_nibbles    each byte's nibbles, as indexes;
//   xtime                        xtime on each byte;
//   words(w)                     the 32-bit word w in every column;
//   words_up<n>(x)               the columns moved up by n, zeros below;
//   first_byte(x)                byte 0.
//
// Encryption keeps the state in the tower basis (phi) between rounds: the
// output tables give each round's S-box output already in that basis and
// multiplied by the MixColumns coefficients, and the round keys are moved
// into it once per call, together with the affine map's constant. Decryption
// is the equivalent inverse cipher (FIPS-197 5.3.5) in the basis
// D = phi after the affine map's inverse matrix, whose round keys take
// InvMixColumns first. These round keys live on the stack for the call and
// are wiped before it returns; the caller's schedule is only read.
#pragma once

#include "aes128_paths.h"
#include "aes128_vperm_tables.h"

namespace {

using aes128_internal::kKeyBytes;
using aes128_internal::kRoundKeyBytes;
using aes128_vperm::Tables;

constexpr int kRounds = 10;
constexpr std::size_t kBlockBytes = 16;

alignas(16) constexpr Tables kTables = aes128_vperm::make_tables();

// The tables through a pointer the compiler cannot see through, so that
// they are one object, read where they are, and not copied into a pool of
// 16-byte constants beside it.
inline const Tables &tables_here() {
  const Tables *t = &kTables;
  asm("" : "+r"(t));
  return *t;
}

// A linear map of each byte, given as its tables by the two nibbles.
VPERM_INLINE V linear(V x, const std::uint8_t (&map)[2][16]) {
  return vxor(lookup(map[0], low_nibbles(x)), lookup(map[1], high_nibbles(x)));
}

// The inverse of each byte of x (in the tower basis) as the pair io, jo of
// nibbles or infinities that the output tables take (aes128_vperm_tables.h).
struct Inverse {
  V io, jo;
};

VPERM_INLINE Inverse invert(const Tables &t, V x) {
  const V i = high_nibbles(x);
  const V k = low_nibbles(x);
  const V ck = lookup(t.c_over, k);
  const V j = vxor(i, k);
  const V iak = vxor(lookup(t.inv, i), ck);
  const V jak = vxor(lookup(t.inv, j), ck);
  return {vxor(lookup(t.inv, iak), j), vxor(lookup(t.inv, jak), i)};
}

VPERM_INLINE V output(const Inverse &e, const std::uint8_t (&t)[2][16]) {
  return vxor(lookup(t[0], e.io), lookup(t[1], e.jo));
}

// SubBytes (or InvSubBytes) of bytes in the FIPS-197 basis. Not inlined:
// the key expansion and the test hook share it, and the tables are picked
// first so that there is one copy of the code.
__attribute__((noinline)) VPERM_TARGET V substitute(V x, bool inverse) {
  const Tables &t = tables_here();
  const auto &in = inverse ? t.to_inv_tower : t.to_tower;
  const auto &out = inverse ? t.dec_out[4] : t.enc_out[2];
  const V before = bytes(inverse ? t.inv_bias : 0);
  const V after = bytes(inverse ? 0 : aes128_vperm::kAffineConstant);
  return vxor(output(invert(t, vxor(linear(x, in), before)), out), after);
}

// InvMixColumns in the FIPS-197 basis, as MixColumns(a ^ [u, v, u, v]) with
// u = {04}(a0 ^ a2), v = {04}(a1 ^ a3) (see aes128.cpp's mix_column).
VPERM_INLINE V inv_mix_columns(const Tables &t, V a) {
  a = vxor(a, xtime(xtime(vxor(a, rot16(t, a)))));
  const V x = vxor(a, rot8(t, a));
  return vxor(vxor(rot8(t, a), rot16(t, x)), xtime(x));
}

// ShiftRows, SubBytes and MixColumns in the tower basis; the S-box's constant
// is in the round key. With a the S-box outputs and b = {02} a, column row r
// is b_r ^ (a ^ b)_r+1 ^ a_r+2 ^ a_r+3 = m_r ^ (m ^ a>>>16)_r+1 with
// m_r = b_r ^ a_r+1.
VPERM_INLINE V encrypt_mix(const Tables &t, const Inverse &e) {
  const V a = output(e, t.enc_out[0]);
  const V m = vxor(output(e, t.enc_out[1]), rot8(t, a));
  return vxor(m, rot8(t, vxor(m, rot16(t, a))));
}

// InvShiftRows, InvSubBytes and InvMixColumns in the basis D: row r of a
// column is {0e} e_r ^ {0b} e_r+1 ^ {0d} e_r+2 ^ {09} e_r+3, summed from the
// last term by turning the column one row each step.
VPERM_INLINE V decrypt_mix(const Tables &t, const Inverse &e) {
  V m = output(e, t.dec_out[0]);
  m = vxor(rot8(t, m), output(e, t.dec_out[1]));
  m = vxor(rot8(t, m), output(e, t.dec_out[2]));
  return vxor(rot8(t, m), output(e, t.dec_out[3]));
}

// Where round key r starts in the schedule.
constexpr std::size_t round_key_offset(int r) { return kBlockBytes * static_cast<std::size_t>(r); }

// FIPS-197 KeyExpansion a round key at a time: every word of
// `word` = SubWord(RotWord(w3)) ^ Rcon, then w0..w3 their running XOR and it.
VPERM_TARGET void expand(const std::uint8_t key[kKeyBytes],
                         std::uint8_t round_keys[kRoundKeyBytes]) {
  V k = load(key);
  const Tables &t = tables_here();
  store(round_keys, k);
  int rcon = 0x01;
  for (int r = 1; r <= kRounds; ++r) {
    const V word =
        vxor(permute(substitute(k, false), t.rot_word), words(static_cast<std::uint32_t>(rcon)));
    k = vxor(k, words_up<1>(k));
    k = vxor(k, words_up<2>(k));
    k = vxor(k, word);
    store(round_keys + round_key_offset(r), k);
    rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11b);  // xtime
  }
}

// The round keys as the rounds take them, keys[n] for round n: for
// encryption round keys 0..10, for decryption (the equivalent inverse cipher)
// 10 down to 0 with the middle ones through InvMixColumns. All but the last
// go into the state's basis and take the S-box's constant that the rounds
// leave out (except round 0 of encryption, where no S-box came before); the
// last stays in the FIPS-197 basis. One function for both directions, not
// inlined: it runs once per call.
__attribute__((noinline)) VPERM_TARGET void prepare_keys(const Tables &t,
                                                         const std::uint8_t *round_keys,
                                                         V keys[kRounds + 1], bool decrypt) {
  const auto &basis = decrypt ? t.to_inv_tower : t.to_tower;
  const V bias = bytes(decrypt ? t.inv_bias : t.tower_bias);
  for (int n = 0; n < kRounds; ++n) {
    V k = load(round_keys + round_key_offset(decrypt ? kRounds - n : n));
    if (decrypt && n > 0) k = inv_mix_columns(t, k);
    k = linear(k, basis);
    keys[n] = decrypt || n > 0 ? vxor(k, bias) : k;
  }
  const V last = load(round_keys + round_key_offset(decrypt ? 0 : kRounds));
  keys[kRounds] = decrypt ? last : vxor(last, bytes(aes128_vperm::kAffineConstant));
}

VPERM_TARGET void encrypt(const std::uint8_t round_keys[kRoundKeyBytes], const std::uint8_t *src,
                          std::uint8_t *dst, std::size_t blocks) {
  if (blocks == 0) return;
  const Tables &t = tables_here();
  V keys[kRounds + 1];
  prepare_keys(t, round_keys, keys, false);
  for (std::size_t n = 0; n < blocks; ++n) {
    V x = vxor(linear(load(src + kBlockBytes * n), t.to_tower), keys[0]);
    for (int r = 1;; ++r) {
      const Inverse e = invert(t, permute(x, t.shift_rows));
      if (r == kRounds) {
        store(dst + kBlockBytes * n, vxor(output(e, t.enc_out[2]), keys[kRounds]));
        break;
      }
      x = vxor(encrypt_mix(t, e), keys[r]);
    }
  }
  explicit_bzero(keys, sizeof keys);
}

VPERM_TARGET void decrypt(const std::uint8_t round_keys[kRoundKeyBytes], const std::uint8_t *src,
                          std::uint8_t *dst, std::size_t blocks) {
  if (blocks == 0) return;
  const Tables &t = tables_here();
  V keys[kRounds + 1];
  prepare_keys(t, round_keys, keys, true);
  for (std::size_t n = 0; n < blocks; ++n) {
    V x = vxor(linear(load(src + kBlockBytes * n), t.to_inv_tower), keys[0]);
    for (int r = 1;; ++r) {
      const Inverse e = invert(t, permute(x, t.inv_shift_rows));
      if (r == kRounds) {
        store(dst + kBlockBytes * n, vxor(output(e, t.dec_out[4]), keys[kRounds]));
        break;
      }
      x = vxor(decrypt_mix(t, e), keys[r]);
    }
  }
  explicit_bzero(keys, sizeof keys);
}

constexpr aes128_internal::Path kVectorPath = {"vector", expand, encrypt, decrypt};

}  // namespace

namespace aes128_internal {

#pragma GCC visibility push(hidden)
// The path's S-box (inverse = false) or inverse S-box on one byte, for the
// tests; only on a CPU that runs the path.
std::uint8_t vector_sbox_for_test(std::uint8_t x, bool inverse);
#pragma GCC visibility pop

const Path *vector_path() { return &kVectorPath; }

VPERM_TARGET std::uint8_t vector_sbox_for_test(std::uint8_t x, bool inverse) {
  return first_byte(substitute(bytes(x), inverse));
}

}  // namespace aes128_internal
