// Runs in a process of its own, before any AES_Init: the round-key store is
// zero at load, and the engine then ciphers with that all-zero schedule (the
// active path's bytes are the portable path's with all-zero round keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "aes128_internal.h"
#include "aes128_paths.h"
#include "commonclass/aes128.h"

namespace {

TEST(FreshProcess, RoundKeyStoreIsZeroBeforeTheFirstAesInit) {
  const std::uint8_t *store = aes128_internal::round_key_store();
  EXPECT_TRUE(std::all_of(store, store + aes128_internal::kRoundKeyBytes,
                          [](std::uint8_t b) { return b == 0; }));

  // With every round key zero the cipher is still a permutation of blocks.
  std::vector<std::uint8_t> block(16, 0x42), out(16);
  AES_Encrypt(block.data(), out.data(), 16, nullptr);
  EXPECT_NE(out, block);
  const aes128_internal::Schedule zero{};
  std::vector<std::uint8_t> want(16);
  aes128_internal::portable_path()->encrypt(zero, block.data(), want.data(), 1);
  EXPECT_EQ(out, want);
  AES_Decrypt(out.data(), out.data(), 16, nullptr);
  EXPECT_EQ(out, block);
  EXPECT_TRUE(std::all_of(store, store + aes128_internal::kRoundKeyBytes, [](std::uint8_t b) {
    return b == 0;
  })) << "only AES_Init writes the store";
}

}  // namespace
