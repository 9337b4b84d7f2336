// NIST CAVP AESAVS, AES-128 ECB: every record of the known-answer files
// (GFSbox, KeySbox, VarKey, VarTxt), the multi-block messages (MMT) and the
// Monte Carlo test (AESAVS 6.4), both directions.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "aes_test_support.h"
#include "commonclass/aes128.h"

namespace aes_test {
namespace {

struct CavpFile {
  const char *name;
  std::size_t records_per_section;
};

void PrintTo(const CavpFile &file, std::ostream *os) { *os << file.name; }

class CavpKnownAnswer : public testing::TestWithParam<CavpFile> {};

TEST_P(CavpKnownAnswer, EveryRecord) {
  const CavpFile &file = GetParam();
  const std::vector<CavpRecord> records = read_cavp(file.name);
  std::size_t encrypt = 0, decrypt = 0;
  for (const CavpRecord &r : records) {
    (r.section == "ENCRYPT" ? encrypt : decrypt) += 1;
    EXPECT_TRUE(r.section == "ENCRYPT" || r.section == "DECRYPT") << r.where(file.name);
  }
  // A parser that lost records (CRLF, a changed layout) must not pass quietly.
  ASSERT_EQ(encrypt, file.records_per_section);
  ASSERT_EQ(decrypt, file.records_per_section);
  for (const BlockCase &c : cavp_block_cases(file.name)) check_block_case(c);
}

INSTANTIATE_TEST_SUITE_P(Ecb128, CavpKnownAnswer,
                         testing::Values(CavpFile{"ECBGFSbox128.rsp", 7},
                                         CavpFile{"ECBKeySbox128.rsp", 21},
                                         CavpFile{"ECBVarKey128.rsp", 128},
                                         CavpFile{"ECBVarTxt128.rsp", 128},
                                         CavpFile{"ECBMMT128.rsp", 10}),
                         [](const testing::TestParamInfo<CavpFile> &info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

TEST(CavpKnownAnswer, MmtRecordsSpanOneToTenBlocks) {
  std::size_t blocks = 0;
  for (const CavpRecord &r : read_cavp("ECBMMT128.rsp")) {
    if (r.section != "ENCRYPT") continue;
    ++blocks;
    SCOPED_TRACE(r.where("ECBMMT128.rsp"));
    EXPECT_EQ(from_hex(r.get("PLAINTEXT")).size(), 16 * blocks);
  }
  EXPECT_EQ(blocks, 10u);
}

// AESAVS 6.4, ECB: from KEY and the text, apply the cipher 1000 times, each
// output the next input; the last output is the record's answer. The next
// record's key is KEY XOR that output and its text is that output.
void check_monte_carlo(const char *section, const char *in_name, const char *out_name,
                       bool encrypt) {
  const std::string file = "ECBMCT128.rsp";
  std::vector<CavpRecord> records;
  for (CavpRecord &r : read_cavp(file))
    if (r.section == section) records.push_back(std::move(r));
  ASSERT_EQ(records.size(), 100u);
  Bytes key = from_hex(records[0].get("KEY")), text = from_hex(records[0].get(in_name));
  for (const CavpRecord &r : records) {
    SCOPED_TRACE(r.where(file));
    ASSERT_EQ(to_hex(key), r.get("KEY")) << "chained key";
    ASSERT_EQ(to_hex(text), r.get(in_name)) << "chained input";
    AES_Init(key.data());
    for (int j = 0; j < 1000; ++j)
      if (encrypt)
        AES_Encrypt(text.data(), text.data(), 16, nullptr);
      else
        AES_Decrypt(text.data(), text.data(), 16, nullptr);
    ASSERT_EQ(to_hex(text), r.get(out_name));
    for (int b = 0; b < 16; ++b) key[b] ^= text[b];
  }
}

TEST(CavpMonteCarlo, Encrypt) { check_monte_carlo("ENCRYPT", "PLAINTEXT", "CIPHERTEXT", true); }
TEST(CavpMonteCarlo, Decrypt) { check_monte_carlo("DECRYPT", "CIPHERTEXT", "PLAINTEXT", false); }

}  // namespace
}  // namespace aes_test
