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
  const std::vector<CavpRecord> records = ReadCavp(file.name);
  std::size_t encrypt = 0, decrypt = 0;
  for (const CavpRecord &r : records) {
    (r.section == "ENCRYPT" ? encrypt : decrypt) += 1;
    EXPECT_TRUE(r.section == "ENCRYPT" || r.section == "DECRYPT") << r.Where(file.name);
  }
  // A parser that lost records (CRLF, a changed layout) must not pass quietly.
  ASSERT_EQ(encrypt, file.records_per_section);
  ASSERT_EQ(decrypt, file.records_per_section);
  for (const BlockCase &c : CavpBlockCases(file.name)) CheckBlockCase(c);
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
  for (const CavpRecord &r : ReadCavp("ECBMMT128.rsp")) {
    if (r.section != "ENCRYPT") continue;
    ++blocks;
    SCOPED_TRACE(r.Where("ECBMMT128.rsp"));
    EXPECT_EQ(FromHex(r.Get("PLAINTEXT")).size(), 16 * blocks);
  }
  EXPECT_EQ(blocks, 10u);
}

// AESAVS 6.4, ECB: from KEY and the text, apply the cipher 1000 times, each
// output the next input; the last output is the record's answer. The next
// record's key is KEY XOR that output and its text is that output.
void CheckMonteCarlo(const char *section, const char *in_name, const char *out_name, bool encrypt) {
  const std::string file = "ECBMCT128.rsp";
  std::vector<CavpRecord> records;
  for (CavpRecord &r : ReadCavp(file)) {
    if (r.section == section) records.push_back(std::move(r));
  }
  ASSERT_EQ(records.size(), 100u);
  Bytes key = FromHex(records[0].Get("KEY")), text = FromHex(records[0].Get(in_name));
  for (const CavpRecord &r : records) {
    SCOPED_TRACE(r.Where(file));
    ASSERT_EQ(ToHex(key), r.Get("KEY")) << "chained key";
    ASSERT_EQ(ToHex(text), r.Get(in_name)) << "chained input";
    AES_Init(key.data());
    for (int j = 0; j < 1000; ++j) {
      if (encrypt) {
        AES_Encrypt(text.data(), text.data(), 16, nullptr);
      } else {
        AES_Decrypt(text.data(), text.data(), 16, nullptr);
      }
    }
    ASSERT_EQ(ToHex(text), r.Get(out_name));
    for (int b = 0; b < 16; ++b) key[b] ^= text[b];
  }
}

TEST(CavpMonteCarlo, Encrypt) { CheckMonteCarlo("ENCRYPT", "PLAINTEXT", "CIPHERTEXT", true); }
TEST(CavpMonteCarlo, Decrypt) { CheckMonteCarlo("DECRYPT", "CIPHERTEXT", "PLAINTEXT", false); }

}  // namespace
}  // namespace aes_test
