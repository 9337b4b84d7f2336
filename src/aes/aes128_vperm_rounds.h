// aes128_vperm_rounds.h - the rounds of the engine's vector path, written
// once for the two files that build it: aes128_vperm_x86.cpp (SSSE3) and
// aes128_vperm_neon.cpp (NEON). Each includes this file last, after it has
// defined, in an unnamed namespace:
//   VPERM_TARGET, VPERM_INLINE   the attributes of its functions;
//   V                            one 16-byte register;
//   Load, Store, Bytes, Xor      a block in and out, a byte in every lane, XOR;
//   Lookup(t, index)             t[index] per byte, 0 for kInfinite;
//   Permute(x, order)            the bytes of x in the order `order`;
//   Rot8(t, x), Rot16(t, x)      each column turned by one and by two rows;
//   LowNibbles, HighNibbles      each byte's nibbles, as indexes;
//   Xtime                        xtime on each byte;
//   Words(w)                     the 32-bit word w in every column;
//   WordsUp<n>(x)                the columns moved up by n, zeros below;
//   FirstByte(x)                 byte 0.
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

alignas(16) constexpr Tables kTables = aes128_vperm::MakeTables();

// The tables through a pointer the compiler cannot see through, so that
// they are one object, read where they are, and not copied into a pool of
// 16-byte constants beside it.
inline const Tables &TablesHere() {
  const Tables *t = &kTables;
  asm("" : "+r"(t));
  return *t;
}

// A linear map of each byte, given as its tables by the two nibbles.
VPERM_INLINE V Linear(V x, const std::uint8_t (&map)[2][16]) {
  return Xor(Lookup(map[0], LowNibbles(x)), Lookup(map[1], HighNibbles(x)));
}

// The inverse of each byte of x (in the tower basis) as the pair io, jo of
// nibbles or infinities that the output tables take (aes128_vperm_tables.h).
struct Inverse {
  V io, jo;
};

VPERM_INLINE Inverse Invert(const Tables &t, V x) {
  const V i = HighNibbles(x);
  const V k = LowNibbles(x);
  const V ck = Lookup(t.cOver, k);
  const V j = Xor(i, k);
  const V iak = Xor(Lookup(t.inv, i), ck);
  const V jak = Xor(Lookup(t.inv, j), ck);
  return {Xor(Lookup(t.inv, iak), j), Xor(Lookup(t.inv, jak), i)};
}

VPERM_INLINE V Output(const Inverse &e, const std::uint8_t (&t)[2][16]) {
  return Xor(Lookup(t[0], e.io), Lookup(t[1], e.jo));
}

// SubBytes (or InvSubBytes) of bytes in the FIPS-197 basis. Not inlined:
// the key expansion and the test hook share it, and the tables are picked
// first so that there is one copy of the code.
__attribute__((noinline)) VPERM_TARGET V Substitute(V x, bool inverse) {
  const Tables &t = TablesHere();
  const auto &in = inverse ? t.toInvTower : t.toTower;
  const auto &out = inverse ? t.decOut[4] : t.encOut[2];
  const V before = Bytes(inverse ? t.invBias : 0);
  const V after = Bytes(inverse ? 0 : aes128_vperm::kAffineConstant);
  return Xor(Output(Invert(t, Xor(Linear(x, in), before)), out), after);
}

// InvMixColumns in the FIPS-197 basis, as MixColumns(a ^ [u, v, u, v]) with
// u = {04}(a0 ^ a2), v = {04}(a1 ^ a3) (see aes128.cpp's MixColumn).
VPERM_INLINE V InvMixColumns(const Tables &t, V a) {
  a = Xor(a, Xtime(Xtime(Xor(a, Rot16(t, a)))));
  const V x = Xor(a, Rot8(t, a));
  return Xor(Xor(Rot8(t, a), Rot16(t, x)), Xtime(x));
}

// ShiftRows, SubBytes and MixColumns in the tower basis; the S-box's constant
// is in the round key. With a the S-box outputs and b = {02} a, column row r
// is b_r ^ (a ^ b)_r+1 ^ a_r+2 ^ a_r+3 = m_r ^ (m ^ a>>>16)_r+1 with
// m_r = b_r ^ a_r+1.
VPERM_INLINE V EncryptMix(const Tables &t, const Inverse &e) {
  const V a = Output(e, t.encOut[0]);
  const V m = Xor(Output(e, t.encOut[1]), Rot8(t, a));
  return Xor(m, Rot8(t, Xor(m, Rot16(t, a))));
}

// InvShiftRows, InvSubBytes and InvMixColumns in the basis D: row r of a
// column is {0e} e_r ^ {0b} e_r+1 ^ {0d} e_r+2 ^ {09} e_r+3, summed from the
// last term by turning the column one row each step.
VPERM_INLINE V DecryptMix(const Tables &t, const Inverse &e) {
  V m = Output(e, t.decOut[0]);
  m = Xor(Rot8(t, m), Output(e, t.decOut[1]));
  m = Xor(Rot8(t, m), Output(e, t.decOut[2]));
  return Xor(Rot8(t, m), Output(e, t.decOut[3]));
}

// Where round key r starts in the schedule.
constexpr std::size_t At(int r) { return kBlockBytes * static_cast<std::size_t>(r); }

// FIPS-197 KeyExpansion a round key at a time: every word of
// `word` = SubWord(RotWord(w3)) ^ Rcon, then w0..w3 their running XOR and it.
VPERM_TARGET void Expand(const std::uint8_t key[kKeyBytes],
                         std::uint8_t roundKeys[kRoundKeyBytes]) {
  V k = Load(key);
  const Tables &t = TablesHere();
  Store(roundKeys, k);
  int rcon = 0x01;
  for (int r = 1; r <= kRounds; ++r) {
    const V word =
        Xor(Permute(Substitute(k, false), t.rotWord), Words(static_cast<std::uint32_t>(rcon)));
    k = Xor(k, WordsUp<1>(k));
    k = Xor(k, WordsUp<2>(k));
    k = Xor(k, word);
    Store(roundKeys + At(r), k);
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
__attribute__((noinline)) VPERM_TARGET void PrepareKeys(const Tables &t,
                                                        const std::uint8_t *roundKeys,
                                                        V keys[kRounds + 1], bool decrypt) {
  const auto &basis = decrypt ? t.toInvTower : t.toTower;
  const V bias = Bytes(decrypt ? t.invBias : t.towerBias);
  for (int n = 0; n < kRounds; ++n) {
    V k = Load(roundKeys + At(decrypt ? kRounds - n : n));
    if (decrypt && n > 0) k = InvMixColumns(t, k);
    k = Linear(k, basis);
    keys[n] = decrypt || n > 0 ? Xor(k, bias) : k;
  }
  const V last = Load(roundKeys + At(decrypt ? 0 : kRounds));
  keys[kRounds] = decrypt ? last : Xor(last, Bytes(aes128_vperm::kAffineConstant));
}

VPERM_TARGET void Encrypt(const std::uint8_t roundKeys[kRoundKeyBytes], const std::uint8_t *src,
                          std::uint8_t *dst, std::size_t blocks) {
  if (blocks == 0) return;
  const Tables &t = TablesHere();
  V keys[kRounds + 1];
  PrepareKeys(t, roundKeys, keys, false);
  for (std::size_t n = 0; n < blocks; ++n) {
    V x = Xor(Linear(Load(src + kBlockBytes * n), t.toTower), keys[0]);
    for (int r = 1;; ++r) {
      const Inverse e = Invert(t, Permute(x, t.shiftRows));
      if (r == kRounds) {
        Store(dst + kBlockBytes * n, Xor(Output(e, t.encOut[2]), keys[kRounds]));
        break;
      }
      x = Xor(EncryptMix(t, e), keys[r]);
    }
  }
  explicit_bzero(keys, sizeof keys);
}

VPERM_TARGET void Decrypt(const std::uint8_t roundKeys[kRoundKeyBytes], const std::uint8_t *src,
                          std::uint8_t *dst, std::size_t blocks) {
  if (blocks == 0) return;
  const Tables &t = TablesHere();
  V keys[kRounds + 1];
  PrepareKeys(t, roundKeys, keys, true);
  for (std::size_t n = 0; n < blocks; ++n) {
    V x = Xor(Linear(Load(src + kBlockBytes * n), t.toInvTower), keys[0]);
    for (int r = 1;; ++r) {
      const Inverse e = Invert(t, Permute(x, t.invShiftRows));
      if (r == kRounds) {
        Store(dst + kBlockBytes * n, Xor(Output(e, t.decOut[4]), keys[kRounds]));
        break;
      }
      x = Xor(DecryptMix(t, e), keys[r]);
    }
  }
  explicit_bzero(keys, sizeof keys);
}

constexpr aes128_internal::Path kVectorPath = {"vector", Expand, Encrypt, Decrypt};

}  // namespace

namespace aes128_internal {

#pragma GCC visibility push(hidden)
// The path's S-box (inverse = false) or inverse S-box on one byte, for the
// tests; only on a CPU that runs the path.
std::uint8_t VectorSboxForTest(std::uint8_t x, bool inverse);
#pragma GCC visibility pop

const Path *VectorPath() { return &kVectorPath; }

VPERM_TARGET std::uint8_t VectorSboxForTest(std::uint8_t x, bool inverse) {
  return FirstByte(Substitute(Bytes(x), inverse));
}

}  // namespace aes128_internal
