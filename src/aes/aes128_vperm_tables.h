// aes128_vperm_tables.h - the constants of the vector path (aes128_vperm_x86.cpp,
// aes128_vperm_neon.cpp), derived at compile time from the field arithmetic,
// so that none of them is written down by hand. Not installed.
//
// The vector-permute method (Hamburg, CHES 2009) computes the S-box with
// 16-entry tables indexed by nibbles, held in registers and looked up with
// byte shuffles: no address depends on the key or the data.
//
// The field. GF(2^4) is GF(2)[w] / (w^4 + w + 1). GF(2^8) is taken as
// GF(2^4)[s] / (s^2 + c s + c), c the smallest nibble that makes the
// polynomial irreducible; a byte (i << 4) | k stands for k + i s. It is
// isomorphic to the FIPS-197 field through phi, which maps x to a root beta
// of x^8 + x^4 + x^3 + x + 1 (the smallest byte that is one); phi is linear
// over GF(2), so on a vector it is two nibble lookups and an XOR.
//
// The inverse. With N = k^2 + c k i + c i^2 (the norm of k + i s, nonzero
// for every element but 0), 1 / (k + i s) = (k + c i) / N + (i / N) s. With
// j = i + k, two inverses of nibbles give
//   io = 1 / (1/i + c/k) + j = N / (k + c i) = 1 / u,  u = (k + c i) / N,
//   jo = 1 / (1/j + c/k) + i = N / (k + c j) = 1 / v,  v = (k + c j) / N,
// and as u + v = c k / N, the inverse is
//   u + (u/c + u/c^2) s + (v/c^2) s,
// a function of io plus a function of jo: the output tables, which also
// apply whatever linear map the step needs next (the affine map's matrix, a
// MixColumns coefficient, a change of basis). Nibble inverses of 0 are the
// "infinite" 0x80, which a shuffle used as an index turns into 0 (= 1/0x80):
// then io, jo or their inverses take the limits of the formulas, and 0 goes
// to 0, as the S-box wants. Every finite value used as an index is a nibble.
#pragma once

#include <cstdint>

namespace aes128_vperm {

// A lookup with this index answers 0: PSHUFB for bit 7 set, TBL for >= 16.
inline constexpr std::uint8_t kInfinite = 0x80;
// The constant of the S-box's affine map (FIPS-197 5.1.1).
inline constexpr std::uint8_t kAffineConstant = 0x63;

struct Tables {
  std::uint8_t inv[16];     // 1/n in GF(2^4), 1/0 infinite
  std::uint8_t c_over[16];  // c/n, c/0 infinite
  // Linear maps of bytes: [0] by the low nibble, [1] by the high one.
  std::uint8_t to_tower[2][16];      // phi
  std::uint8_t to_inv_tower[2][16];  // phi after the inverse of the affine map's matrix
  // Output tables, [0] by io, [1] by jo; e is the inverse in the FIPS-197 field
  // and M the affine map's matrix.
  std::uint8_t enc_out[3][2][16];  // phi(M e), phi({02} M e), M e
  std::uint8_t dec_out[5][2][16];  // D({09} e), D({0d} e), D({0b} e), D({0e} e), e
  // Linear maps of bytes x of a round key, [0] by the low nibble, [1] by the
  // high one: D({09} x), D({0d} x), D({0b} x), D({0e} x), for the decryption
  // round keys (InvMixColumns, then the basis D).
  std::uint8_t dec_key[4][2][16];
  // Byte orders for the shuffles: out[n] = in[order[n]].
  std::uint8_t shift_rows[16];
  std::uint8_t inv_shift_rows[16];
  std::uint8_t rot8[16];      // each column [a0, a1, a2, a3] -> [a1, a2, a3, a0]
  std::uint8_t rot16[16];     // each column -> [a2, a3, a0, a1]
  std::uint8_t rot_word[16];  // every column RotWord of column 3
  std::uint8_t tower_bias;    // phi(0x63)
  std::uint8_t inv_bias;      // D(0x63), D = to_inv_tower
};

// Multiplication modulo the polynomial poly of degree bits.
constexpr std::uint8_t poly_mul(unsigned a, unsigned b, unsigned poly, int bits) {
  unsigned r = 0;
  for (int n = 0; n < bits; ++n) {
    if ((b >> n) & 1) r ^= a;
    a <<= 1;
    if ((a >> bits) & 1) a ^= poly;
  }
  return static_cast<std::uint8_t>(r);
}

constexpr std::uint8_t mul8(unsigned a, unsigned b) { return poly_mul(a, b, 0x11b, 8); }
constexpr std::uint8_t mul4(unsigned a, unsigned b) { return poly_mul(a, b, 0x13, 4); }

// a^14, the inverse of a nonzero a in GF(2^4); 0 for 0.
constexpr std::uint8_t inv4(unsigned a) {
  unsigned r = 1;
  for (int n = 0; n < 14; ++n) r = mul4(r, a);
  return static_cast<std::uint8_t>(r);
}

constexpr unsigned find_c() {
  for (unsigned c = 1; c < 16; ++c) {
    bool root = false;
    for (unsigned n = 0; n < 16; ++n) root = root || (mul4(n, n) ^ mul4(c, n) ^ c) == 0;
    if (!root) return c;
  }
  return 0;
}

inline constexpr unsigned kC = find_c();
static_assert(kC != 0, "no irreducible s^2 + c s + c");

// (k1 + i1 s)(k2 + i2 s) with s^2 = c s + c.
constexpr std::uint8_t mul_tower(unsigned x, unsigned y) {
  const unsigned k1 = x & 15, i1 = x >> 4, k2 = y & 15, i2 = y >> 4;
  const unsigned ii = mul4(i1, i2);
  return static_cast<std::uint8_t>((mul4(k1, i2) ^ mul4(i1, k2) ^ mul4(kC, ii)) << 4 |
                                   (mul4(k1, k2) ^ mul4(kC, ii)));
}

struct ByteMap {
  std::uint8_t v[256];
};

// phi, from the powers of beta.
constexpr ByteMap make_phi() {
  unsigned beta = 0;
  for (unsigned b = 2; b < 256 && beta == 0; ++b) {
    unsigned p[9] = {1};
    for (int n = 1; n <= 8; ++n) p[n] = mul_tower(p[n - 1], b);
    if ((p[8] ^ p[4] ^ p[3] ^ p[1] ^ p[0]) == 0) beta = b;
  }
  ByteMap phi{};
  unsigned power[8] = {1};
  for (int n = 1; n < 8; ++n) power[n] = mul_tower(power[n - 1], beta);
  for (unsigned x = 0; x < 256; ++x) {
    unsigned y = 0;
    for (int n = 0; n < 8; ++n) y ^= ((x >> n) & 1) ? power[n] : 0;
    phi.v[x] = static_cast<std::uint8_t>(y);
  }
  return phi;
}

constexpr ByteMap inverse_map(const ByteMap &m) {
  ByteMap inv{};
  for (unsigned x = 0; x < 256; ++x) inv.v[m.v[x]] = static_cast<std::uint8_t>(x);
  return inv;
}

constexpr std::uint8_t rotl8(unsigned x, int n) {
  return static_cast<std::uint8_t>((x << n | x >> (8 - n)) & 0xff);
}

// The matrix of the affine map (FIPS-197 5.1.1), without its constant.
constexpr std::uint8_t affine_matrix(unsigned x) {
  return static_cast<std::uint8_t>(x ^ rotl8(x, 1) ^ rotl8(x, 2) ^ rotl8(x, 3) ^ rotl8(x, 4));
}

constexpr ByteMap make_affine_matrix() {
  ByteMap m{};
  for (unsigned x = 0; x < 256; ++x) m.v[x] = affine_matrix(x);
  return m;
}

// Both halves of the output: the inverse's part carried by io (which = 0) or
// by jo, as a byte of the tower, for the index n.
constexpr std::uint8_t output_part(int which, unsigned n) {
  const unsigned ic = inv4(kC), ic2 = mul4(ic, ic);
  const unsigned u = inv4(n);
  if (which == 0) return static_cast<std::uint8_t>((mul4(u, ic) ^ mul4(u, ic2)) << 4 | u);
  return static_cast<std::uint8_t>(mul4(u, ic2) << 4);
}

constexpr Tables make_tables() {
  const ByteMap phi = make_phi();
  const ByteMap phi_inv = inverse_map(phi);
  const ByteMap matrix = make_affine_matrix();
  const ByteMap matrix_inv = inverse_map(matrix);
  ByteMap to_inv{};  // D
  for (unsigned x = 0; x < 256; ++x) to_inv.v[x] = phi.v[matrix_inv.v[x]];

  Tables t{};
  for (unsigned n = 0; n < 16; ++n) {
    t.inv[n] = n == 0 ? kInfinite : inv4(n);
    t.c_over[n] = n == 0 ? kInfinite : mul4(kC, inv4(n));
    t.to_tower[0][n] = phi.v[n];
    t.to_tower[1][n] = phi.v[n << 4];
    t.to_inv_tower[0][n] = to_inv.v[n];
    t.to_inv_tower[1][n] = to_inv.v[n << 4];
    constexpr unsigned kInvMix[4] = {0x09, 0x0d, 0x0b, 0x0e};
    for (int m = 0; m < 4; ++m) {
      t.dec_key[m][0][n] = to_inv.v[mul8(n, kInvMix[m])];
      t.dec_key[m][1][n] = to_inv.v[mul8(n << 4, kInvMix[m])];
    }
    for (int which = 0; which < 2; ++which) {
      const unsigned e = phi_inv.v[output_part(which, n)];
      const unsigned me = matrix.v[e];
      t.enc_out[0][which][n] = phi.v[me];
      t.enc_out[1][which][n] = phi.v[mul8(me, 0x02)];
      t.enc_out[2][which][n] = static_cast<std::uint8_t>(me);
      t.dec_out[0][which][n] = to_inv.v[mul8(e, 0x09)];
      t.dec_out[1][which][n] = to_inv.v[mul8(e, 0x0d)];
      t.dec_out[2][which][n] = to_inv.v[mul8(e, 0x0b)];
      t.dec_out[3][which][n] = to_inv.v[mul8(e, 0x0e)];
      t.dec_out[4][which][n] = static_cast<std::uint8_t>(e);
    }
    // Byte n is row n % 4 of column n / 4. ShiftRows turns row r left by r
    // places: column c receives row r from column c + r.
    const unsigned r = n % 4, c = n / 4;
    t.shift_rows[n] = static_cast<std::uint8_t>(4 * ((c + r) % 4) + r);
    t.inv_shift_rows[n] = static_cast<std::uint8_t>(4 * ((c + 4 - r) % 4) + r);
    t.rot8[n] = static_cast<std::uint8_t>(4 * c + (r + 1) % 4);
    t.rot16[n] = static_cast<std::uint8_t>(4 * c + (r + 2) % 4);
    t.rot_word[n] = static_cast<std::uint8_t>(12 + (r + 1) % 4);
  }
  t.tower_bias = phi.v[kAffineConstant];
  t.inv_bias = to_inv.v[kAffineConstant];
  return t;
}

}  // namespace aes128_vperm
