// Helpers shared by the AES engine tests: hex, vector files, and the one
// checker that every known-answer table goes through.
#ifndef COMMONCLASS_TESTS_AES_TEST_SUPPORT_H
#define COMMONCLASS_TESTS_AES_TEST_SUPPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace aes_test {

using Bytes = std::vector<std::uint8_t>;

// "" and "-" are the empty byte string; anything that is not an even number
// of hex digits fails the calling test.
Bytes FromHex(std::string_view hex);
std::string ToHex(const Bytes &bytes);

// Full path of a file in tests/data/aes.
std::string VectorPath(const std::string &name);

// The lines of a text file, each without its line end ("\n" or "\r\n").
std::vector<std::string> ReadLines(const std::string &path);

// One record of a NIST CAVP .rsp file: "NAME = value" lines between blank
// lines, under the last "[SECTION]" header.
struct CavpRecord {
  std::string section;  // "ENCRYPT" or "DECRYPT"
  int line = 0;         // line of the record's first field, 1-based
  std::map<std::string, std::string> fields;

  const std::string &Get(const std::string &name) const;
  std::string Where(const std::string &file) const;  // for SCOPED_TRACE
};
std::vector<CavpRecord> ReadCavp(const std::string &file);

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
void CheckBlockCase(const BlockCase &c);

// The CAVP records of one file turned into block cases (both sections).
std::vector<BlockCase> CavpBlockCases(const std::string &file);

// Deterministic test data.
Bytes PatternBytes(std::size_t n, std::uint8_t seed);

}  // namespace aes_test

#endif  // COMMONCLASS_TESTS_AES_TEST_SUPPORT_H
