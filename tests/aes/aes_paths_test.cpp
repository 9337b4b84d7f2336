// The engine's paths (aes128_paths.h): which one the process takes, and that
// every path the CPU can run gives the portable path's bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aes128_paths.h"

namespace {

using aes128_internal::Path;
using Bytes = std::vector<std::uint8_t>;

// The built paths the CPU can run, the portable one first.
std::vector<const Path *> runnable() {
  std::vector<const Path *> paths = {aes128_internal::portable_path()};
  for (const char *asked : {"vector", "hardware"}) {
    const Path *p = aes128_internal::choose_path(asked);
    if (std::strcmp(p->name, asked) == 0) paths.push_back(p);
  }
  return paths;
}

TEST(AesPaths, TheProcessTakesTheBestPathAtOrBelowTheOneAskedFor) {
  const char *asked = std::getenv("COMMONCLASS_AES");
  EXPECT_EQ(&aes128_internal::active_path(), aes128_internal::choose_path(asked));
  EXPECT_STREQ(aes128_internal::choose_path("portable")->name, "portable");
  const std::string vector = aes128_internal::choose_path("vector")->name;
  EXPECT_TRUE(vector == "vector" || vector == "portable") << vector;
  const std::string best = aes128_internal::choose_path("auto")->name;
  EXPECT_EQ(aes128_internal::choose_path(nullptr)->name, best);
  EXPECT_EQ(aes128_internal::choose_path("no such path")->name, best);
  EXPECT_TRUE(best == "hardware" || best == vector) << best;
  std::printf("paths on this CPU: auto takes %s; runnable:", best.c_str());
  for (const Path *p : runnable()) std::printf(" %s", p->name);
  std::printf("\n");
}

// Every path expands to the portable round keys and ciphers to the portable
// bytes, in place and apart, with odd and even block counts: from a schedule
// of its own with the prepared round keys of either direction, both or none,
// and from one the portable path made (no prepared round keys).
TEST(AesPaths, EveryRunnablePathGivesThePortableBytes) {
  using aes128_internal::Schedule;
  using aes128_internal::Uses;
  const Path &portable = *aes128_internal::portable_path();
  std::mt19937 rng(20261225);
  for (const Path *path : runnable()) {
    SCOPED_TRACE(path->name);
    for (int round = 0; round < 50; ++round) {
      Bytes key(16);
      for (auto &b : key) b = static_cast<std::uint8_t>(rng());
      Schedule want_schedule;
      portable.expand(key.data(), want_schedule, aes128_internal::kRoundKeysOnly);
      const Bytes want_keys(want_schedule.round_keys, want_schedule.round_keys + 176);

      const std::size_t blocks = 1 + static_cast<std::size_t>(rng() % 9);
      Bytes plain(16 * blocks), want(16 * blocks);
      for (auto &b : plain) b = static_cast<std::uint8_t>(rng());
      portable.encrypt(want_schedule, plain.data(), want.data(), blocks);

      const struct {
        const Path *maker;
        Uses uses;
      } makers[] = {{path, aes128_internal::kBoth},
                    {path, aes128_internal::kEncryption},
                    {path, aes128_internal::kDecryption},
                    {path, aes128_internal::kRoundKeysOnly},
                    {&portable, aes128_internal::kBoth}};
      for (const auto &maker : makers) {
        SCOPED_TRACE(std::string("schedule by ") + maker.maker->name + ", uses " +
                     std::to_string(maker.uses));
        // Filled first, so that no form left in this stack slot by the
        // last round can stand in for one the expansion did not make.
        Schedule schedule;
        std::memset(&schedule, 0xa5, sizeof schedule);
        maker.maker->expand(key.data(), schedule, maker.uses);
        ASSERT_EQ(Bytes(schedule.round_keys, schedule.round_keys + 176), want_keys);
        Bytes got(16 * blocks);
        path->encrypt(schedule, plain.data(), got.data(), blocks);  // apart
        ASSERT_EQ(got, want);
        Bytes in_place = plain;
        path->encrypt(schedule, in_place.data(), in_place.data(), blocks);
        ASSERT_EQ(in_place, want);
        path->decrypt(schedule, want.data(), got.data(), blocks);
        ASSERT_EQ(got, plain);
        path->decrypt(schedule, in_place.data(), in_place.data(), blocks);
        ASSERT_EQ(in_place, plain);
      }
    }
  }
}

// The vector path's S-box comes from nibble tables derived from the field
// arithmetic; it must be the S-box of FIPS-197 5.1.1 (the multiplicative
// inverse in GF(2^8), then the affine map), and its inverse, for all bytes.
TEST(AesPaths, VectorSboxIsTheSboxForEveryByte) {
  if (std::strcmp(aes128_internal::choose_path("vector")->name, "vector") != 0)
    GTEST_SKIP() << "no vector path on this CPU";
  auto mul = [](unsigned a, unsigned b) {
    unsigned p = 0;
    for (; b; b >>= 1, a = (a << 1) ^ ((a & 0x80) ? 0x11b : 0)) p ^= (b & 1) ? a : 0;
    return p & 0xff;
  };
  std::uint8_t sbox[256], inverse[256];
  for (unsigned x = 0; x < 256; ++x) {
    unsigned inv = 0;
    for (unsigned y = 1; y < 256 && x; ++y) inv = mul(x, y) == 1 ? y : inv;
    unsigned s = 0x63;
    for (int i = 0; i < 8; ++i) {
      const unsigned bit = ((inv >> i) ^ (inv >> ((i + 4) % 8)) ^ (inv >> ((i + 5) % 8)) ^
                            (inv >> ((i + 6) % 8)) ^ (inv >> ((i + 7) % 8))) &
                           1;
      s ^= bit << i;
    }
    sbox[x] = static_cast<std::uint8_t>(s);
    inverse[s] = static_cast<std::uint8_t>(x);
  }
  ASSERT_EQ(sbox[0x00], 0x63);  // FIPS-197 Figure 7
  ASSERT_EQ(sbox[0x53], 0xed);
  for (unsigned x = 0; x < 256; ++x) {
    const auto b = static_cast<std::uint8_t>(x);
    EXPECT_EQ(aes128_internal::vector_sbox_for_test(b, false), sbox[x]) << x;
    EXPECT_EQ(aes128_internal::vector_sbox_for_test(b, true), inverse[x]) << x;
  }
}

}  // namespace
