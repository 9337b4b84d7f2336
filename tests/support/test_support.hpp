// Helpers shared by the native tests (tests/aes, tests/host, tests/unit):
// hex, deterministic data, whole files, and the lines and records of the
// vector files in tests/data. Malformed input fails the calling test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// "" and "-" (the vector files' empty field) are no bytes; anything that is
// not an even number of hex digits fails the calling test.
Bytes from_hex(std::string_view hex);
// Lower case.
std::string to_hex(const std::uint8_t *data, std::size_t size);
std::string to_hex(const Bytes &bytes);

// n deterministic bytes of every value, different for each seed.
Bytes pattern_bytes(std::size_t n, std::uint32_t seed = 1);

// A whole file; failing to read or write it fails the calling test.
Bytes read_file(const std::string &path);
std::string read_text(const std::string &path);
void write_file(const std::string &path, const Bytes &data);

// The lines of a text file, each without its line end ("\n" or "\r\n").
std::vector<std::string> read_lines(const std::string &path);
// The same without blank lines and '#' comment lines: a vector file's data.
std::vector<std::string> vector_lines(const std::string &path);

// One record of a NIST CAVP .rsp file: "NAME = value" lines between blank
// lines, under the last "[SECTION]" header.
struct CavpRecord {
  std::string section;  // "ENCRYPT" or "DECRYPT"
  int line = 0;         // line of the record's first field, 1-based
  std::map<std::string, std::string> fields;

  // The field's value; a missing one fails the calling test.
  const std::string &get(const std::string &name) const;
  // "file:line [SECTION] COUNT = n", for SCOPED_TRACE.
  std::string where(const std::string &file) const;
};
std::vector<CavpRecord> read_cavp(const std::string &path);

}  // namespace test_support
