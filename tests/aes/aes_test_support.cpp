/*
 * Turns vector files into known-answer checks of the AES engine: a file name is resolved under
 * AES_VECTOR_DIR, its records become cases of hex text, and a case is decoded and run through both
 * directions of the cipher.
 */
#include "aes_test_support.h"

#include <gtest/gtest.h>

#include "commonclass/aes128.h"

namespace aes_test {

std::string vector_path(const std::string &name) {
  return std::string(AES_VECTOR_DIR) + "/" + name;
}

std::vector<CavpRecord> read_cavp(const std::string &name) {
  return test_support::read_cavp(vector_path(name));
}

void check_block_case(const BlockCase &c) {
  SCOPED_TRACE(c.where);
  const Bytes key = from_hex(c.key), pt = from_hex(c.plaintext), ct = from_hex(c.ciphertext);
  // These assertions leave the function on failure, so a malformed case stops before AES_Init
  // reads 16 key bytes and before dst, sized from the plaintext, is compared with a ciphertext of
  // another length.
  ASSERT_EQ(key.size(), 16u);
  ASSERT_EQ(pt.size(), ct.size());
  ASSERT_EQ(pt.size() % 16, 0u);
  const auto len = static_cast<std::uint32_t>(pt.size());
  const std::string want_ct = to_hex(ct), want_pt = to_hex(pt);  // lower case
  AES_Init(key.data());

  // The 0xee filler makes output bytes the cipher left unwritten show up as a mismatch.
  Bytes src = pt, dst(len, 0xee);
  AES_Encrypt(src.data(), dst.data(), len, nullptr);
  EXPECT_EQ(to_hex(dst), want_ct) << "encrypt, distinct buffers";
  EXPECT_EQ(src, pt) << "encrypt changed its source";

  Bytes inplace = pt;
  AES_Encrypt(inplace.data(), inplace.data(), len, nullptr);
  EXPECT_EQ(to_hex(inplace), want_ct) << "encrypt, in place";

  src = ct;
  dst.assign(len, 0xee);
  AES_Decrypt(src.data(), dst.data(), len, nullptr);
  EXPECT_EQ(to_hex(dst), want_pt) << "decrypt, distinct buffers";
  EXPECT_EQ(src, ct) << "decrypt changed its source";

  inplace = ct;
  AES_Decrypt(inplace.data(), inplace.data(), len, nullptr);
  EXPECT_EQ(to_hex(inplace), want_pt) << "decrypt, in place";
}

std::vector<BlockCase> cavp_block_cases(const std::string &file) {
  std::vector<BlockCase> cases;
  for (const CavpRecord &r : read_cavp(file))
    cases.push_back({r.where(file), r.get("KEY"), r.get("PLAINTEXT"), r.get("CIPHERTEXT")});
  return cases;
}

}  // namespace aes_test
