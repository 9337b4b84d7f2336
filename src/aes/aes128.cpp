// aes128.cpp - AES-128 block engine (FIPS-197, Nk = 4, Nr = 10), ECB mode,
// PKCS#7 padding for 16-byte blocks. Contracts: include/commonclass/aes128.h.
//
// Checked against the FIPS-197 Appendix A.1 key schedule and the Appendix B
// and C.1 examples, the NIST CAVP AESAVS AES-128 ECB files (GFSbox, KeySbox,
// VarKey, VarTxt, MMT, MCT) and OpenSSL's aes-128-ecb (tests/aes).
//
// Layout. Byte i of a block is row i % 4 of column i / 4 of the state. The
// routines work a column at a time: a block is loaded into four 32-bit column
// words, row r in bits 8r..8r+7, ciphered in registers and stored back in
// place. load_word / store_word move words with memcpy in that fixed
// (little-endian) byte order on every host, so the bytes do not depend on the
// host and no memory is accessed through a foreign type. The round keys have
// the same layout, so AddRoundKey is four word XORs.
//
// The only tables are the S-box and its inverse; every product in GF(2^8)
// comes from xtime, applied to the four bytes of a word at once. Where a step
// has a forward and an inverse form, one template serves both and the
// direction is fixed at compile time.
//
// The cipher runs on a schedule its caller passes (encrypt_with / decrypt_with):
// the PKCS#7 methods pass one of their own per call; AES_Encrypt and
// AES_Decrypt pass the process-wide store that AES_Init fills, which is not
// reentrant. AES_Init prepares the store for both directions; the cipher
// calls only read it.
//
// This file's cipher is the portable path: not constant-time (the S-box
// lookups). When the engine is loaded it picks, once, the best path the CPU
// supports (aes128_paths.h): the AES instructions, else vector permute, else
// this one; COMMONCLASS_AES=hardware|vector|portable|auto asks for one (the
// best the CPU has at or below it is taken). Every path gives the same bytes.

#include "commonclass/aes128.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aes128_internal.h"
#include "aes128_paths.h"

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__) || defined(__arm__)
#include <sys/auxv.h>
#endif

namespace {

using aes128_internal::kKeyBytes;
using aes128_internal::kRoundKeyBytes;
using aes128_internal::Schedule;
using aes128_internal::Uses;

constexpr int kRounds = 10;
constexpr std::uint32_t kBlockBytes = 16;

// FIPS-197 Figure 7.
alignas(64) constexpr std::uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// FIPS-197 Figure 14.
alignas(64) constexpr std::uint8_t kInvSbox[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d,
};

// The process-wide schedule; zero (all-zero round keys, nothing prepared)
// until the first AES_Init.
Schedule g_store;

enum Direction : bool { kForward = false, kInverse = true };

#if !defined(__BYTE_ORDER__) || !defined(__ORDER_BIG_ENDIAN__)
#error "needs the compiler's __BYTE_ORDER__ (GCC, Clang)"
#endif
constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The helpers are forced inline: at -Os, which device builds often use, GCC
// would keep the round steps and xtime as calls and the cipher would run
// nearly twice the instructions (bench/aes_tuning.sh).
#define AES_INLINE inline __attribute__((always_inline))

// A column word holds row r in bits 8r..8r+7: the bytes are read and written
// in little-endian order on every host (swapped after / before the copy on a
// big-endian one), so the same bytes come out everywhere.
AES_INLINE std::uint32_t load_word(const std::uint8_t *p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  if (kBigEndianHost) w = __builtin_bswap32(w);
  return w;
}

AES_INLINE void store_word(std::uint8_t *p, std::uint32_t w) {
  if (kBigEndianHost) w = __builtin_bswap32(w);
  std::memcpy(p, &w, sizeof w);
}

// Row r of a column word, as a table index.
AES_INLINE std::size_t row(std::uint32_t w, int r) { return (w >> (8 * r)) & 0xffu; }

AES_INLINE std::uint32_t rotate_right(std::uint32_t w, int bits) {
  return (w >> bits) | (w << (32 - bits));
}

// RotWord: [a0, a1, a2, a3] -> [a1, a2, a3, a0].
AES_INLINE std::uint32_t rot_word(std::uint32_t w) { return rotate_right(w, 8); }

// xtime on each of the four bytes: shift left, and fold a carried-out top bit
// back in as {1b}.
AES_INLINE std::uint32_t xtime(std::uint32_t x) {
  return ((x & 0x7f7f7f7fu) << 1) ^ (((x >> 7) & 0x01010101u) * 0x1bu);
}

// xtime applied twice (a product by {04}) on each of the four bytes in one
// step: shift left by two and fold the two carried-out bits h back in as
// h . {1b} = (h . {03}) . {09}; g = h . {03} is h ^ (h << 1), and g . {09}
// = g ^ (g << 3) is an ordinary g * 9 because g and g << 3 share no bits.
AES_INLINE std::uint32_t xtime2(std::uint32_t x) {
  const std::uint32_t h = (x >> 6) & 0x03030303u;
  const std::uint32_t g = h ^ (h << 1);
  return ((x & 0x3f3f3f3fu) << 2) ^ (g * 9);
}

template <Direction D>
AES_INLINE std::uint32_t sub_byte(std::size_t b) {
  return D == kForward ? kSbox[b] : kInvSbox[b];
}

// SubWord: each byte of the word through the S-box.
AES_INLINE std::uint32_t sub_word(std::uint32_t w) {
  return sub_byte<kForward>(row(w, 0)) | sub_byte<kForward>(row(w, 1)) << 8 |
         sub_byte<kForward>(row(w, 2)) << 16 | sub_byte<kForward>(row(w, 3)) << 24;
}

struct State {
  std::uint32_t c0, c1, c2, c3;  // columns 0..3
};

AES_INLINE State load_state(const std::uint8_t *block) {
  return {load_word(block), load_word(block + 4), load_word(block + 8), load_word(block + 12)};
}

AES_INLINE void store_state(std::uint8_t *block, const State &s) {
  store_word(block, s.c0);
  store_word(block + 4, s.c1);
  store_word(block + 8, s.c2);
  store_word(block + 12, s.c3);
}

// One output column of ShiftRows and SubBytes: row r is the substituted row r
// of the (r+1)-th argument.
template <Direction D>
AES_INLINE std::uint32_t sub_shifted_column(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                            std::uint32_t d) {
  return sub_byte<D>(row(a, 0)) | sub_byte<D>(row(b, 1)) << 8 | sub_byte<D>(row(c, 2)) << 16 |
         sub_byte<D>(row(d, 3)) << 24;
}

// ShiftRows and SubBytes in one pass (they commute: one moves bytes, the
// other replaces each byte on its own). ShiftRows turns row r left by r
// places, so column c receives row r from column c + r; InvShiftRows turns it
// right, from column c - r.
template <Direction D>
AES_INLINE State sub_bytes_shift_rows(const State &s) {
  if (D == kForward) {
    return {sub_shifted_column<D>(s.c0, s.c1, s.c2, s.c3),
            sub_shifted_column<D>(s.c1, s.c2, s.c3, s.c0),
            sub_shifted_column<D>(s.c2, s.c3, s.c0, s.c1),
            sub_shifted_column<D>(s.c3, s.c0, s.c1, s.c2)};
  }
  return {
      sub_shifted_column<D>(s.c0, s.c3, s.c2, s.c1), sub_shifted_column<D>(s.c1, s.c0, s.c3, s.c2),
      sub_shifted_column<D>(s.c2, s.c1, s.c0, s.c3), sub_shifted_column<D>(s.c3, s.c2, s.c1, s.c0)};
}

// MixColumns on one column [a0, a1, a2, a3]: b_i = a_i ^ t ^ xtime(a_i ^ a_i+1)
// with t = a0 ^ a1 ^ a2 ^ a3 and indices mod 4. With x = a ^ RotWord(a) =
// [a0 ^ a1, a1 ^ a2, a2 ^ a3, a3 ^ a0], a_i ^ t = a_i+1 ^ (a_i+2 ^ a_i+3) is
// RotWord(a) ^ (x turned by two bytes), so b = RotWord(a) ^ x>>>16 ^ xtime(x).
//
// InvMixColumns is the same mixing plus correction terms: with
// u = xtime(xtime(a0 ^ a2)), v = xtime(xtime(a1 ^ a3)) and w = xtime(u ^ v),
// InvMixColumns(a) = MixColumns(a) ^ [u ^ w, v ^ w, u ^ w, v ^ w]. The mixing
// is linear and [u ^ w, v ^ w, u ^ w, v ^ w] is MixColumns([u, v, u, v]), so
// the inverse is MixColumns(a ^ [u, v, u, v]): one XOR ahead of the forward
// formula instead of a second mixing.
template <Direction D>
AES_INLINE std::uint32_t mix_column(std::uint32_t a) {
  if (D == kInverse) {
    const std::uint32_t p = a ^ rotate_right(a, 16);  // [a0 ^ a2, a1 ^ a3, a0 ^ a2, a1 ^ a3]
    a ^= xtime2(p);                                   // a ^ [u, v, u, v]
  }
  const std::uint32_t x = a ^ rot_word(a);
  return rot_word(a) ^ rotate_right(x, 16) ^ xtime(x);
}

template <Direction D>
AES_INLINE State mix_columns(const State &s) {
  return {mix_column<D>(s.c0), mix_column<D>(s.c1), mix_column<D>(s.c2), mix_column<D>(s.c3)};
}

AES_INLINE const std::uint8_t *round_key_at(const std::uint8_t *round_keys, int r) {
  return round_keys + kBlockBytes * static_cast<std::size_t>(r);
}

AES_INLINE void add_round_key(State &s, const std::uint8_t *round_key) {
  s.c0 ^= load_word(round_key);
  s.c1 ^= load_word(round_key + 4);
  s.c2 ^= load_word(round_key + 8);
  s.c3 ^= load_word(round_key + 12);
}

// FIPS-197 Cipher, in place, with the schedule round_keys.
void cipher(const std::uint8_t *round_keys, std::uint8_t *block) {
  State s = load_state(block);
  add_round_key(s, round_key_at(round_keys, 0));
  for (int r = 1; r < kRounds; ++r) {
    s = sub_bytes_shift_rows<kForward>(s);
    s = mix_columns<kForward>(s);
    add_round_key(s, round_key_at(round_keys, r));
  }
  s = sub_bytes_shift_rows<kForward>(s);
  add_round_key(s, round_key_at(round_keys, kRounds));
  store_state(block, s);
}

// FIPS-197 InvCipher (the straight inverse, not the equivalent inverse
// cipher), in place, with the round keys exactly as KeyExpansion left them.
void inv_cipher(const std::uint8_t *round_keys, std::uint8_t *block) {
  State s = load_state(block);
  add_round_key(s, round_key_at(round_keys, kRounds));
  for (int n = kRounds; n > 1; --n) {
    s = sub_bytes_shift_rows<kInverse>(s);
    add_round_key(s, round_key_at(round_keys, n - 1));
    s = mix_columns<kInverse>(s);
  }
  s = sub_bytes_shift_rows<kInverse>(s);
  add_round_key(s, round_key_at(round_keys, 0));
  store_state(block, s);
}

// Source and destination are the same or do not overlap; memmove keeps even
// an overlapping call defined.
void copy_if_distinct(const std::uint8_t *src, std::uint8_t *dst, std::uint32_t len) {
  if (src != dst && len != 0) std::memmove(dst, src, len);
}

// FIPS-197 KeyExpansion: w[i] = w[i-1] ^ w[i-4], and for i % 4 == 0
// w[i] = SubWord(RotWord(w[i-1])) ^ Rcon ^ w[i-4]. Done one round key (four
// words) per step, the previous four words kept in registers.
void portable_expand(const std::uint8_t key[kKeyBytes], Schedule &schedule, Uses) {
  std::uint8_t *round_keys = schedule.round_keys;
  schedule.prepared_by = nullptr;  // the cipher takes the round keys as they are
  schedule.prepared = 0;
  std::uint32_t w0 = load_word(key), w1 = load_word(key + 4), w2 = load_word(key + 8),
                w3 = load_word(key + 12);
  std::memcpy(round_keys, key, kKeyBytes);
  std::uint32_t rcon = 0x01;  // the word [rc, 0, 0, 0]
  for (int r = 1; r <= kRounds; ++r) {
    w0 ^= sub_word(rot_word(w3)) ^ rcon;
    w1 ^= w0;
    w2 ^= w1;
    w3 ^= w2;
    std::uint8_t *round_key = round_keys + kBlockBytes * static_cast<std::size_t>(r);
    store_word(round_key, w0);
    store_word(round_key + 4, w1);
    store_word(round_key + 8, w2);
    store_word(round_key + 12, w3);
    rcon = xtime(rcon);  // 01 02 04 08 10 20 40 80 1b 36
  }
}

// Each cipher has one caller, so that it is inlined into its block loop.
void portable_encrypt(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                      std::size_t blocks) {
  copy_if_distinct(src, dst, static_cast<std::uint32_t>(blocks * kBlockBytes));
  for (std::size_t i = 0; i < blocks; ++i) cipher(schedule.round_keys, dst + kBlockBytes * i);
}

void portable_decrypt(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                      std::size_t blocks) {
  copy_if_distinct(src, dst, static_cast<std::uint32_t>(blocks * kBlockBytes));
  for (std::size_t i = 0; i < blocks; ++i) inv_cipher(schedule.round_keys, dst + kBlockBytes * i);
}

constexpr aes128_internal::Path kPortable = {"portable", portable_expand, portable_encrypt,
                                             portable_decrypt};

// What the CPU supports, as the system reports it.
struct CpuSupport {
  bool hardware = false;
  bool vector = false;
};

CpuSupport supported() {
  CpuSupport cpu;
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    cpu.hardware = (c & bit_AES) != 0;
    cpu.vector = (c & bit_SSSE3) != 0;
  }
#elif defined(__aarch64__)
  const unsigned long hwcap = getauxval(AT_HWCAP);
  cpu.vector = (hwcap & (1ul << 1)) != 0;    // HWCAP_ASIMD
  cpu.hardware = (hwcap & (1ul << 3)) != 0;  // HWCAP_AES
#elif defined(__arm__)
  cpu.vector = (getauxval(AT_HWCAP) & (1ul << 12)) != 0;           // HWCAP_NEON
  cpu.hardware = cpu.vector && (getauxval(AT_HWCAP2) & 1ul) != 0;  // HWCAP2_AES
#endif
  return cpu;
}

// Chosen when the engine is loaded; active_path chooses itself should a
// constructor of another object call the engine first (the same choice).
std::atomic<const aes128_internal::Path *> g_path{nullptr};

__attribute__((constructor)) void choose_path_at_load() {
  g_path.store(aes128_internal::choose_path(std::getenv("COMMONCLASS_AES")),
               std::memory_order_release);
}

}  // namespace

namespace aes128_internal {

const Path *choose_path(const char *asked) {
  int rank = 2;  // 2 hardware, 1 vector, 0 portable
  if (asked && std::strcmp(asked, "vector") == 0) rank = 1;
  if (asked && std::strcmp(asked, "portable") == 0) rank = 0;
  const CpuSupport cpu = supported();
  const Path *hardware = hardware_path();
  const Path *vector = vector_path();
  if (rank >= 2 && cpu.hardware && hardware) return hardware;
  if (rank >= 1 && cpu.vector && vector) return vector;
  return &kPortable;
}

const Path *portable_path() { return &kPortable; }

// Out of line: only a call before the load-time choice gets here.
__attribute__((noinline)) static const Path &choose_active_path() {
  const Path *path = choose_path(std::getenv("COMMONCLASS_AES"));
  g_path.store(path, std::memory_order_release);
  return *path;
}

const Path &active_path() {
  const Path *path = g_path.load(std::memory_order_acquire);
  return path ? *path : choose_active_path();
}

void expand_key(const std::uint8_t key[kKeyBytes], Schedule &schedule, Uses uses) {
  active_path().expand(key, schedule, uses);
}

// The len / 16 whole blocks from offset 0 are ciphered and a trailing partial
// block stays in place (copied), so that decryption undoes encryption for
// every length. (Counting the blocks back from the end of the buffer would
// pick different blocks whenever len % 16 != 0.)
void encrypt_with(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                  std::uint32_t len) {
  const std::size_t whole = len - len % kBlockBytes;
  active_path().encrypt(schedule, src, dst, whole / kBlockBytes);
  copy_if_distinct(src + whole, dst + whole, len % kBlockBytes);
}

void decrypt_with(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                  std::uint32_t len) {
  const std::size_t whole = len - len % kBlockBytes;
  active_path().decrypt(schedule, src, dst, whole / kBlockBytes);
  copy_if_distinct(src + whole, dst + whole, len % kBlockBytes);
}

const Schedule &store() { return g_store; }

const std::uint8_t *round_key_store() { return g_store.round_keys; }

}  // namespace aes128_internal

// PKCS#7 padding works on the last block a machine word at a time, each
// byte a lane: comparisons become masks, so that a decrypted pad byte decides
// no branch and no address.
namespace {

using PadWord = std::uintptr_t;
constexpr std::size_t kPadWords = kBlockBytes / sizeof(PadWord);
constexpr PadWord kPadOnes = ~PadWord{0} / 0xff;  // 0x01 in every byte
constexpr PadWord kPadHigh = kPadOnes * 0x80;
constexpr PadWord kPadLow7 = kPadOnes * 0x7f;
// 0x80 + the index of each byte of a block.
constexpr std::uint8_t kPadIndexHigh[kBlockBytes] = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f};
// Sixteen bytes of zero, then sixteen of 0xff: from offset 16 - t, the mask
// of the bytes at index t or more.
constexpr std::uint8_t kPadFromTail[2 * kBlockBytes] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

PadWord load_pad_word(const std::uint8_t *block, std::size_t i) {
  PadWord word;
  std::memcpy(&word, block + i * sizeof word, sizeof word);
  return word;
}

// Word i of a block: the top bit set in each byte whose index in the block
// is `from` or more (the other bits are of no use). Exact for from 0..16;
// any other value gives some mask.
PadWord at_or_after(std::size_t i, PadWord from) {
  // Each byte is 0x80 + index - from, at least 0x80 exactly when index >=
  // from; no byte borrows from the next while from <= 0x80.
  return load_pad_word(kPadIndexHigh, i) - from * kPadOnes;
}

// The top bit set in each byte of `word` that is not zero (the other bits
// are of no use): the low seven bits plus 0x7f carry into the top bit unless
// they are all zero, and never into the next byte.
PadWord nonzero_bytes(PadWord word) { return ((word & kPadLow7) + kPadLow7) | word; }

// The value, which the compiler may no longer reason about: keeps a mask from
// being turned back into a comparison and a branch, or a select into XORs.
PadWord opaque(PadWord value) {
  __asm__("" : "+r"(value));
  return value;
}

}  // namespace

extern "C" {

void AES_Init(const std::uint8_t *key) {
  aes128_internal::expand_key(key, g_store, aes128_internal::kBoth);
}

void AES_Encrypt(const std::uint8_t *src, std::uint8_t *dst, std::uint32_t len,
                 std::uint8_t * /*unused*/) {
  aes128_internal::encrypt_with(g_store, src, dst, len);
}

void AES_Decrypt(const std::uint8_t *src, std::uint8_t *dst, std::uint32_t len,
                 std::uint8_t * /*unused*/) {
  aes128_internal::decrypt_with(g_store, src, dst, len);
}

std::int32_t AES_add_pkcs7Padding(std::uint8_t *buf, std::uint32_t len) {
  const std::uint32_t tail = len % kBlockBytes;  // data bytes in the last block
  const std::uint32_t pad = kBlockBytes - tail;  // 1..16
  // The last block is written whole, in words; it lies within the room.
  std::uint8_t *last = buf + (len - tail);
  if (tail == 0) {  // a block of padding alone: nothing to keep, nothing to read
    const PadWord whole_pad = kBlockBytes * kPadOnes;
    for (std::size_t i = 0; i < kPadWords; ++i)
      std::memcpy(last + i * sizeof whole_pad, &whole_pad, sizeof whole_pad);
    return static_cast<std::int32_t>(len + kBlockBytes);
  }
  // Its first `tail` bytes are kept: the mask of the others is the 16 bytes
  // of kPadFromTail from offset `pad`.
  const PadWord pad_bytes = pad * kPadOnes;
  for (std::size_t i = 0; i < kPadWords; ++i) {
    const PadWord in_pad = load_pad_word(kPadFromTail + pad, i);
    // The room's bytes beyond the data may be uninitialised: they are
    // cleared by an AND, never mixed in by an XOR (a tool like valgrind's
    // memcheck would then take the pad bytes for undefined). The opaque
    // complement keeps the compiler from folding the select into XORs.
    const PadWord keep = opaque(~in_pad);
    const PadWord padded = (load_pad_word(last, i) & keep) | (pad_bytes & in_pad);
    std::memcpy(last + i * sizeof padded, &padded, sizeof padded);
  }
  return static_cast<std::int32_t>(len + pad);
}

// Strict: the pad byte p must be 1..16 and the last p bytes must all be p.
// A last byte of 0, or one above the block size, is a failed decryption, not
// padding, and must not come back as a plausible length. Lengths whose result
// would not fit the signed return type are refused as well.
//
// The bytes are secret (a decryption's result): only buf and len may decide
// a branch. The last block is checked whole, a word at a time, every
// comparison a mask, and the answer is selected with a mask at the end.
std::int32_t AES_delete_pkcs7Padding(const std::uint8_t *buf, std::uint32_t len) {
  constexpr std::uint32_t kMaxLen = 0x7ffffff0u;  // largest multiple of 16 an int32_t holds
  if (buf == nullptr || len == 0 || len % kBlockBytes != 0 || len > kMaxLen) return 0;
  const std::uint8_t *last = buf + (len - kBlockBytes);
  const PadWord pad = last[kBlockBytes - 1];
  const PadWord pad_bytes = pad * kPadOnes;
  // In the top bit of each byte: the byte differs from the pad and is among
  // the last `pad` of the block.
  PadWord wrong = 0;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < kPadWords; ++i)
    wrong |= nonzero_bytes(load_pad_word(last, i) ^ pad_bytes) & at_or_after(i, kBlockBytes - pad);
  // Nonzero unless the pad is 1..16 (pad - 1 wraps to all ones for 0) and no
  // byte of it is wrong.
  const PadWord bad = (wrong & kPadHigh) | ((pad - 1) >> 4);
  // The top bit of bad | -bad is set unless bad is 0; keep is all ones then.
  const PadWord rejected = opaque(opaque(bad | (0 - bad)) >> (sizeof bad * 8 - 1));  // 0 or 1
  const PadWord keep = rejected - 1;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(len - pad) &
                                   static_cast<std::uint32_t>(keep));
}

void ppppp(const char *label, const std::uint8_t *data, std::uint8_t count) {
  std::printf("%s:", label);
  for (unsigned i = 0; i < count; ++i) std::printf("%02X ", data[i]);
  std::puts("\r");
}

}  // extern "C"
