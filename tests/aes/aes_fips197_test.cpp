// FIPS-197: the Appendix A.1 key schedule, checked on the expansion routine
// itself and on the store AES_Init fills, and the Appendix B and C.1 blocks.
#include <gtest/gtest.h>

#include <sstream>

#include "aes128_internal.h"
#include "aes_test_support.h"
#include "commonclass/aes128.h"

namespace aes_test {
namespace {

using aes128_internal::kRoundKeyBytes;

// "<i> <w[i] as 8 hex digits>" lines, first byte of the word first.
std::vector<std::string> schedule_words(const std::string &file) {
  std::vector<std::string> words;
  for (const std::string &line : read_lines(vector_path(file))) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::size_t i = 0;
    std::string word;
    fields >> i >> word;
    EXPECT_EQ(i, words.size()) << "out of order: " << line;
    words.push_back(word);
  }
  return words;
}

TEST(Fips197, KeyExpansionGivesTheAppendixA1Schedule) {
  const std::vector<std::string> words = schedule_words("fips197_a1_key_schedule.txt");
  ASSERT_EQ(words.size(), 44u);
  const Bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  const aes128_internal::KeySchedule own(key.data(), aes128_internal::kRoundKeysOnly);
  const Bytes schedule(own.round_keys(), own.round_keys() + kRoundKeyBytes);
  for (std::size_t i = 0; i < 44; ++i) {
    SCOPED_TRACE("w[" + std::to_string(i) + "]");
    EXPECT_EQ(to_hex(Bytes(schedule.begin() + 4 * i, schedule.begin() + 4 * i + 4)), words[i]);
  }
}

TEST(Fips197, AesInitFillsTheStoreWithThatSchedule) {
  const Bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  const aes128_internal::KeySchedule own(key.data(), aes128_internal::kRoundKeysOnly);
  const Bytes expected(own.round_keys(), own.round_keys() + kRoundKeyBytes);
  AES_Init(from_hex("000102030405060708090a0b0c0d0e0f").data());
  AES_Init(key.data());  // replaces all 176 bytes of the previous schedule
  const std::uint8_t *store = aes128_internal::round_key_store();
  EXPECT_EQ(Bytes(store, store + kRoundKeyBytes), expected);
}

TEST(Fips197, AppendixBAndC1Blocks) {
  const std::vector<BlockCase> cases = cavp_block_cases("fips197_vectors.rsp");
  ASSERT_EQ(cases.size(), 4u);  // B and C.1, encrypt and decrypt
  for (const BlockCase &c : cases) check_block_case(c);
}

// The same two examples as a table in the code, so that they do not depend on
// the file parser.
TEST(Fips197, AppendixBAndC1Table) {
  const BlockCase kCases[] = {
      {"FIPS-197 Appendix B", "2b7e151628aed2a6abf7158809cf4f3c",
       "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      {"FIPS-197 Appendix C.1", "000102030405060708090a0b0c0d0e0f",
       "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (const BlockCase &c : kCases) check_block_case(c);
}

}  // namespace
}  // namespace aes_test
