/*
 * Turns the text of vector files into bytes and records, and moves bytes to and from hex and whole
 * files. Reading is layered: read_text builds on read_file, while vector_lines and read_cavp build
 * on read_lines, which alone deals with line ends. Bad input is reported through gtest's non-fatal
 * checks, so the calling test runs on with whatever value comes back.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace test_support {
namespace {

// Digits give 0 to 15, so -1 is free to mark any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

Bytes from_hex(std::string_view hex) {
  Bytes out;
  if (hex == "-") return out;
  if (hex.size() % 2 != 0) {
    ADD_FAILURE() << "odd number of hex digits: " << hex;
    return out;
  }
  out.reserve(hex.size() / 2);
  // The size is even here, so hex[i + 1] stays in range. "7b" gives 7 << 4 | 11, which is 123.
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      ADD_FAILURE() << "not hex: " << hex;
      return {};
    }
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string to_hex(const std::uint8_t *data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

std::string to_hex(const Bytes &bytes) { return to_hex(bytes.data(), bytes.size()); }

Bytes pattern_bytes(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::uint32_t x = seed;
  for (auto &c : b) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every platform.
    // Bits 23 to 30 are used because the low bits of such a generator repeat quickly. Seed 1 gives
    // x = 1103527590 and a first byte of 131.
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>(x >> 23);
  }
  return b;
}

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  // A file that did not open reads as empty.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string &path) {
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

void write_file(const std::string &path, const Bytes &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<std::string> read_lines(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CAVP files end lines in CRLF
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> vector_lines(const std::string &path) {
  std::vector<std::string> lines;
  for (std::string &line : read_lines(path))
    if (!line.empty() && line[0] != '#') lines.push_back(std::move(line));
  return lines;
}

const std::string &CavpRecord::get(const std::string &name) const {
  // Static, because the returned reference must outlive the call.
  static const std::string kMissing;
  const auto it = fields.find(name);
  if (it == fields.end()) {
    ADD_FAILURE() << "record at line " << line << " has no " << name;
    return kMissing;
  }
  return it->second;
}

std::string CavpRecord::where(const std::string &file) const {
  const auto count = fields.find("COUNT");
  return file + ":" + std::to_string(line) + " [" + section +
         "] COUNT = " + (count == fields.end() ? std::string("?") : count->second);
}

std::vector<CavpRecord> read_cavp(const std::string &path) {
  std::vector<CavpRecord> records;
  std::string section;
  // True while the next field still belongs to records.back(). A blank line or a section header
  // ends the record; a '#' line does not.
  bool open = false;
  const std::vector<std::string> lines = read_lines(path);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = trim(lines[i]);
    if (line.empty()) {
      open = false;
      continue;
    }
    if (line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      open = false;
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      ADD_FAILURE() << path << ":" << i + 1 << ": unexpected line: " << line;
      continue;
    }
    // A record starts at its first field, so repeated blank lines and headers add no empty
    // records.
    if (!open) {
      records.push_back({section, static_cast<int>(i + 1), {}});
      open = true;
    }
    // The split is at the first '='. "KEY =" stores an empty value, and a name repeated within a
    // record keeps its last value.
    records.back().fields[trim(std::string_view(line).substr(0, eq))] =
        trim(std::string_view(line).substr(eq + 1));
  }
  return records;
}

}  // namespace test_support
