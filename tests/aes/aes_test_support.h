// Helpers of the AES engine tests: their vector files, and the one checker
// that every known-answer table goes through. Hex, data and the CAVP reader
// are the support library of all native tests.
#pragma once

#include <string>
#include <vector>

#include "test_support.hpp"

namespace aes_test {

using test_support::Bytes;
using test_support::CavpRecord;
using test_support::from_hex;
using test_support::pattern_bytes;
using test_support::read_lines;
using test_support::to_hex;

// Full path of a file in tests/data/aes.
std::string vector_path(const std::string &name);
// The CAVP records of a file in tests/data/aes.
std::vector<CavpRecord> read_cavp(const std::string &name);

// One known answer: key, plaintext and ciphertext of one or more whole blocks.
struct BlockCase {
  std::string where;  // which record, for the failure trace
  std::string key;
  std::string plaintext;
  std::string ciphertext;
};

// The generic checker: under the case's key, AES_Encrypt of the plaintext
// (into a distinct buffer and in place) gives the ciphertext, AES_Decrypt of
// the ciphertext (both ways) gives the plaintext, and a distinct source is
// left unchanged.
void check_block_case(const BlockCase &c);

// The CAVP records of one file turned into block cases (both sections).
std::vector<BlockCase> cavp_block_cases(const std::string &file);

}  // namespace aes_test
