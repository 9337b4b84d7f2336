// aes128_vperm_rounds.h - the rounds of the engine's vector path, written
// once for the two files that build it: aes128_vperm_x86.cpp (SSSE3) and
// aes128_vperm_neon.cpp (NEON). Each includes this file last, after it has
// defined, in an unnamed namespace:
//   VPERM_TARGET, VPERM_INLINE   the attributes of its functions;
//   V                            one 16-byte register;
//   load, store, bytes           a block in and out, a byte in every lane;
//   load_aligned                 a load from a 16-byte aligned address;
//   vxor                         XOR (xor itself is a C++ keyword);
//   lookup(t, index)             t[index] per byte, 0 for kInfinite;
//   permute(x, order)            the bytes of x in the order `order`;
//   rot8(t, x), rot16(t, x)      each column turned by one and by two rows;
//   low_nibbles, high_nibbles    each byte's nibbles, as indexes;
//   words(w)                     the 32-bit word w in every column;
//   words_up<n>(x)               the columns moved up by n, zeros below;
//   first_byte(x)                byte 0;
// and VPERM_LANES, if it defines it (below), with the rounds the lanes run:
//   Held, held(t)                constants kept in registers by the rounds;
//   encrypt_round(t, x, k, h)    a middle round of either direction: ShiftRows
//   decrypt_round(t, x, k, h)    (InvShiftRows), invert, the mix and round key
//                                k, as the intrinsics below compute them;
//   final_round(shift, out, x, k, h)   the last round: invert, `out`, k.
//
// Encryption keeps the state in the tower basis (phi) between rounds: the
// output tables give each round's S-box output already in that basis and
// multiplied by the MixColumns coefficients, and the round keys are moved
// into it, together with the affine map's constant. Decryption is the
// equivalent inverse cipher (FIPS-197 5.3.5) in the basis D = phi after the
// affine map's inverse matrix, whose round keys take InvMixColumns first.
// The key expansion prepares these round keys (Schedule::encryption and
// ::decryption) while each round key is in a register; a cipher call given a
// schedule without them prepares its own on the stack and wipes them before
// it returns. The schedule is only read.
//
// Several blocks go through each round at once, so that the long serial
// chain of one block's round (about 20 dependent steps) overlaps the others'
// (see VPERM_LANES below).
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

// Round keys 1..9 as the rounds take them, from k in the FIPS-197 basis
// and `tower` (k in the state's): for encryption in the state's basis with
// the S-box's constant that the rounds leave out; for decryption through
// InvMixColumns and into the basis D, with the constant, as one linear map
// per byte of k by its nibbles (row r: {0e} k_r ^ {0b} k_r+1 ^ {0d} k_r+2
// ^ {09} k_r+3, summed from the last term by turning the column one row each
// step). Round key 0 and 10 are the cipher's first and last round keys:
// first_key and last_key.
VPERM_INLINE V middle_encryption_key(V tower, V bias) { return vxor(tower, bias); }

VPERM_INLINE V middle_decryption_key(const Tables &t, V k, V bias) {
  const V lo = low_nibbles(k), hi = high_nibbles(k);
  V m = vxor(lookup(t.dec_key[0][0], lo), lookup(t.dec_key[0][1], hi));
  m = vxor(rot8(t, m), vxor(lookup(t.dec_key[1][0], lo), lookup(t.dec_key[1][1], hi)));
  m = vxor(rot8(t, m), vxor(lookup(t.dec_key[2][0], lo), lookup(t.dec_key[2][1], hi)));
  m = vxor(rot8(t, m), vxor(lookup(t.dec_key[3][0], lo), lookup(t.dec_key[3][1], hi)));
  return vxor(m, bias);
}

// Round key 0 as encryption round 0 takes it (no S-box before it) is
// `tower`; as the inverse cipher's last round takes it, k. Round key 10 as
// encryption round 10 takes it stays in the FIPS-197 basis with the
// constant; as decryption round 0 takes it, in the basis D with it.
VPERM_INLINE V last_encryption_key(V k) { return vxor(k, bytes(aes128_vperm::kAffineConstant)); }

VPERM_INLINE V first_decryption_key(const Tables &t, V k) {
  return vxor(linear(k, t.to_inv_tower), bytes(t.inv_bias));
}

// The prepared round keys of one direction from the FIPS-197 ones, for a
// schedule that lacks them. Not inlined: it is the exception.
__attribute__((noinline)) VPERM_TARGET void prepare(const Tables &t, const std::uint8_t *round_keys,
                                                    std::uint8_t *keys, bool decrypt) {
  const auto at = [](int r) { return round_key_offset(r); };
  const V first = load(round_keys), last = load(round_keys + at(kRounds));
  store(keys, decrypt ? first_decryption_key(t, last) : linear(first, t.to_tower));
  for (int r = 1; r < kRounds; ++r) {
    const V k = load(round_keys + at(r));
    if (decrypt)
      store(keys + at(kRounds - r), middle_decryption_key(t, k, bytes(t.inv_bias)));
    else
      store(keys + at(r), middle_encryption_key(linear(k, t.to_tower), bytes(t.tower_bias)));
  }
  store(keys + at(kRounds), decrypt ? first : last_encryption_key(last));
}

// One step of FIPS-197 KeyExpansion: every word of
// `word` = SubWord(RotWord(w3)) ^ Rcon, then w0..w3 their running XOR and it.
// SubWord is taken from the round key in the state's basis, which the
// encryption form needs anyway, as the last encryption round does it: the
// output in the FIPS-197 basis, with the S-box's constant added to Rcon.
// Rcon of round key r (index r - 1) in its word, with the S-box's constant
// in every byte.
constexpr std::uint32_t kRconWords[kRounds] = {0x63636362, 0x63636361, 0x63636367, 0x6363636b,
                                               0x63636373, 0x63636343, 0x63636323, 0x636363e3,
                                               0x63636378, 0x63636355};

VPERM_INLINE V next_round_key(const Tables &t, V k, V tower, int r) {
  const V sub = output(invert(t, tower), t.enc_out[2]);  // SubWord without the constant
  const V word = vxor(permute(sub, t.rot_word), words(kRconWords[r - 1]));
  k = vxor(k, words_up<1>(k));
  k = vxor(k, words_up<2>(k));
  return vxor(k, word);
}

// KeyExpansion a round key at a time, each going into the prepared forms
// `uses` asks for as it is made.
VPERM_TARGET void expand(const std::uint8_t key[kKeyBytes], aes128_internal::Schedule &schedule,
                         aes128_internal::Uses uses) {
  const bool encryption = (uses & aes128_internal::kEncryption) != 0;
  const bool decryption = (uses & aes128_internal::kDecryption) != 0;
  const Tables &t = tables_here();
  std::uint8_t *const enc = schedule.encryption, *const dec = schedule.decryption;
  const auto at = [](int r) { return round_key_offset(r); };
  V k = load(key);
  V tower = linear(k, t.to_tower);
  store(schedule.round_keys, k);
  if (encryption) store(enc, tower);
  if (decryption) store(dec + at(kRounds), k);
  const V tower_bias = bytes(t.tower_bias), inv_bias = bytes(t.inv_bias);
  for (int r = 1; r < kRounds; ++r) {
    k = next_round_key(t, k, tower, r);
    tower = linear(k, t.to_tower);
    store(schedule.round_keys + at(r), k);
    if (encryption) store(enc + at(r), middle_encryption_key(tower, tower_bias));
    if (decryption) store(dec + at(kRounds - r), middle_decryption_key(t, k, inv_bias));
  }
  k = next_round_key(t, k, tower, kRounds);
  store(schedule.round_keys + at(kRounds), k);
  if (encryption) store(enc + at(kRounds), last_encryption_key(k));
  if (decryption) store(dec, first_decryption_key(t, k));
  schedule.prepared_by = aes128_internal::vector_path();
  schedule.prepared = uses;
}

// The schedule's prepared round keys for the direction, or, where this path
// did not prepare them, `own` filled with them (the caller wipes it).
VPERM_INLINE const std::uint8_t *keys_for(const Tables &t,
                                          const aes128_internal::Schedule &schedule, bool decrypt,
                                          std::uint8_t (&own)[kRoundKeyBytes]) {
  const aes128_internal::Uses form =
      decrypt ? aes128_internal::kDecryption : aes128_internal::kEncryption;
  if (schedule.prepared_by == aes128_internal::vector_path() && (schedule.prepared & form) != 0)
    return decrypt ? schedule.decryption : schedule.encryption;
  prepare(t, schedule.round_keys, own, decrypt);
  return own;
}

VPERM_INLINE V round_key(const std::uint8_t *keys, int r) {
  return load_aligned(keys + round_key_offset(r));
}

// How the blocks go through the rounds, chosen by the primitives' file:
// VPERM_LANES (x86-64) runs each round over up to that many blocks in turn,
// for an out-of-order core to overlap; otherwise (ARM, where cores are often
// in order) two blocks go through each round together in registers, their
// instructions interleaved by the compiler, and an odd last block alone.
#if defined(VPERM_LANES)

// Blocks in flight: each round runs over them in turn, so that an
// out-of-order core overlaps the round's serial chain (about 20 dependent
// steps) of one block with the next's. The states stay in memory between
// rounds; the code is one body of one block whatever the count, and one
// for both directions but the middle rounds: the direction is a flag, which
// costs a branch per group and keeps one copy of the rest (code size).
constexpr std::size_t kLanes = VPERM_LANES;

// Rounds 1..9 of the blocks [x, end) in place (at least one).
template <bool kDecrypt>
VPERM_INLINE void middle_rounds(const Tables &t, const std::uint8_t *keys, V *x, V *end,
                                const Held &h) {
  for (int r = 1; r < kRounds; ++r) {
    const V k = round_key(keys, r);
    V *p = x;
    do {
      *p = kDecrypt ? decrypt_round(t, *p, k, h) : encrypt_round(t, *p, k, h);
    } while (++p != end);
  }
}

// `blocks` blocks from src to dst through the cipher, or the inverse cipher
// if `decrypt`. Each group of up to kLanes is loaded before any of it is
// stored, so src == dst is safe. Not inlined: one copy for both directions.
__attribute__((noinline)) VPERM_TARGET void cipher(const aes128_internal::Schedule &schedule,
                                                   const std::uint8_t *src, std::uint8_t *dst,
                                                   std::size_t blocks, bool decrypt) {
  if (blocks == 0) return;
  const Tables &t = tables_here();
  alignas(16) std::uint8_t own[kRoundKeyBytes];
  const std::uint8_t *keys = keys_for(t, schedule, decrypt, own);
  const auto &basis = decrypt ? t.to_inv_tower : t.to_tower;
  const auto &shift = decrypt ? t.inv_shift_rows : t.shift_rows;
  const auto &out = decrypt ? t.dec_out[4] : t.enc_out[2];
  const Held h = held(t);
  alignas(16) V x[kLanes];
  for (std::size_t n = 0; n < blocks; n += kLanes) {
    const std::size_t lanes = blocks - n < kLanes ? blocks - n : kLanes;
    const V first = round_key(keys, 0);
    for (std::size_t i = 0; i < lanes; ++i)
      x[i] = vxor(linear(load(src + kBlockBytes * (n + i)), basis), first);
    if (decrypt)
      middle_rounds<true>(t, keys, x, x + lanes, h);
    else
      middle_rounds<false>(t, keys, x, x + lanes, h);
    const V last = round_key(keys, kRounds);
    for (std::size_t i = 0; i < lanes; ++i)
      store(dst + kBlockBytes * (n + i), final_round(shift, out, x[i], last, h));
  }
  if (keys == own) explicit_bzero(own, sizeof own);
}

VPERM_TARGET void encrypt(const aes128_internal::Schedule &schedule, const std::uint8_t *src,
                          std::uint8_t *dst, std::size_t blocks) {
  cipher(schedule, src, dst, blocks, false);
}

VPERM_TARGET void decrypt(const aes128_internal::Schedule &schedule, const std::uint8_t *src,
                          std::uint8_t *dst, std::size_t blocks) {
  cipher(schedule, src, dst, blocks, true);
}

#else  // two blocks in registers

// kBlocks blocks, from src + 16 * at[i] to dst + 16 * at[i], through the
// cipher (the inverse cipher) with the prepared round keys. All are loaded
// before any is stored, so the same block may come twice and src == dst.
template <bool kDecrypt, int kBlocks>
VPERM_INLINE void cipher_blocks(const Tables &t, const std::uint8_t *keys, const std::uint8_t *src,
                                std::uint8_t *dst, const std::size_t (&at)[kBlocks]) {
  const auto &basis = kDecrypt ? t.to_inv_tower : t.to_tower;
  const auto &shift = kDecrypt ? t.inv_shift_rows : t.shift_rows;
  V x[kBlocks];
  const V first = round_key(keys, 0);
#pragma GCC unroll 2
  for (int i = 0; i < kBlocks; ++i)
    x[i] = vxor(linear(load(src + kBlockBytes * at[i]), basis), first);
  for (int r = 1;; ++r) {
    Inverse e[kBlocks];
#pragma GCC unroll 2
    for (int i = 0; i < kBlocks; ++i) e[i] = invert(t, permute(x[i], shift));
    const V k = round_key(keys, r);
    if (r == kRounds) {
#pragma GCC unroll 2
      for (int i = 0; i < kBlocks; ++i)
        store(dst + kBlockBytes * at[i],
              vxor(output(e[i], kDecrypt ? t.dec_out[4] : t.enc_out[2]), k));
      return;
    }
#pragma GCC unroll 2
    for (int i = 0; i < kBlocks; ++i)
      x[i] = vxor(kDecrypt ? decrypt_mix(t, e[i]) : encrypt_mix(t, e[i]), k);
  }
}

template <bool kDecrypt>
VPERM_INLINE void cipher(const aes128_internal::Schedule &schedule, const std::uint8_t *src,
                         std::uint8_t *dst, std::size_t blocks) {
  if (blocks == 0) return;
  const Tables &t = tables_here();
  alignas(16) std::uint8_t own[kRoundKeyBytes];
  const std::uint8_t *keys = keys_for(t, schedule, kDecrypt, own);
  std::size_t n = 0;
  for (; n + 2 <= blocks; n += 2) cipher_blocks<kDecrypt, 2>(t, keys, src, dst, {n, n + 1});
  if (n < blocks) cipher_blocks<kDecrypt, 1>(t, keys, src, dst, {n});
  if (keys == own) explicit_bzero(own, sizeof own);
}

VPERM_TARGET void encrypt(const aes128_internal::Schedule &schedule, const std::uint8_t *src,
                          std::uint8_t *dst, std::size_t blocks) {
  cipher<false>(schedule, src, dst, blocks);
}

VPERM_TARGET void decrypt(const aes128_internal::Schedule &schedule, const std::uint8_t *src,
                          std::uint8_t *dst, std::size_t blocks) {
  cipher<true>(schedule, src, dst, blocks);
}

#endif  // VPERM_LANES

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
