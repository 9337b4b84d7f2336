#include "aes_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commonclass/aes128.h"

namespace aes_test {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

Bytes FromHex(std::string_view hex) {
  Bytes out;
  if (hex == "-") return out;
  if (hex.size() % 2 != 0) {
    ADD_FAILURE() << "odd number of hex digits: " << hex;
    return out;
  }
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      ADD_FAILURE() << "not hex: " << hex;
      return {};
    }
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string ToHex(const Bytes &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string VectorPath(const std::string &name) { return std::string(AES_VECTOR_DIR) + "/" + name; }

std::vector<std::string> ReadLines(const std::string &path) {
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

const std::string &CavpRecord::Get(const std::string &name) const {
  static const std::string kMissing;
  const auto it = fields.find(name);
  if (it == fields.end()) {
    ADD_FAILURE() << "record at line " << line << " has no " << name;
    return kMissing;
  }
  return it->second;
}

std::string CavpRecord::Where(const std::string &file) const {
  const auto count = fields.find("COUNT");
  return file + ":" + std::to_string(line) + " [" + section +
         "] COUNT = " + (count == fields.end() ? std::string("?") : count->second);
}

std::vector<CavpRecord> ReadCavp(const std::string &file) {
  std::vector<CavpRecord> records;
  std::string section;
  bool open = false;
  const std::vector<std::string> lines = ReadLines(VectorPath(file));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trim(lines[i]);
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
      ADD_FAILURE() << file << ":" << i + 1 << ": unexpected line: " << line;
      continue;
    }
    if (!open) {
      records.push_back({section, static_cast<int>(i + 1), {}});
      open = true;
    }
    records.back().fields[Trim(std::string_view(line).substr(0, eq))] =
        Trim(std::string_view(line).substr(eq + 1));
  }
  return records;
}

void CheckBlockCase(const BlockCase &c) {
  SCOPED_TRACE(c.where);
  const Bytes key = FromHex(c.key), pt = FromHex(c.plaintext), ct = FromHex(c.ciphertext);
  ASSERT_EQ(key.size(), 16u);
  ASSERT_EQ(pt.size(), ct.size());
  ASSERT_EQ(pt.size() % 16, 0u);
  const auto len = static_cast<std::uint32_t>(pt.size());
  const std::string want_ct = ToHex(ct), want_pt = ToHex(pt);  // lower case
  AES_Init(key.data());

  Bytes src = pt, dst(len, 0xee);
  AES_Encrypt(src.data(), dst.data(), len, nullptr);
  EXPECT_EQ(ToHex(dst), want_ct) << "encrypt, distinct buffers";
  EXPECT_EQ(src, pt) << "encrypt changed its source";

  Bytes inplace = pt;
  AES_Encrypt(inplace.data(), inplace.data(), len, nullptr);
  EXPECT_EQ(ToHex(inplace), want_ct) << "encrypt, in place";

  src = ct;
  dst.assign(len, 0xee);
  AES_Decrypt(src.data(), dst.data(), len, nullptr);
  EXPECT_EQ(ToHex(dst), want_pt) << "decrypt, distinct buffers";
  EXPECT_EQ(src, ct) << "decrypt changed its source";

  inplace = ct;
  AES_Decrypt(inplace.data(), inplace.data(), len, nullptr);
  EXPECT_EQ(ToHex(inplace), want_pt) << "decrypt, in place";
}

std::vector<BlockCase> CavpBlockCases(const std::string &file) {
  std::vector<BlockCase> cases;
  for (const CavpRecord &r : ReadCavp(file)) {
    cases.push_back({r.Where(file), r.Get("KEY"), r.Get("PLAINTEXT"), r.Get("CIPHERTEXT")});
  }
  return cases;
}

Bytes PatternBytes(std::size_t n, std::uint8_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + 37 * i + (i >> 8));
  return out;
}

}  // namespace aes_test
