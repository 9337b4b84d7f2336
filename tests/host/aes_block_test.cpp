// AES-128 ECB and CBC operations of the host stand-in against NIST CAVP
// known-answer (GFSbox, KeySbox, VarKey, VarTxt) and multi-block (MMT) files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commonclass/qelt_device.h"
#include "test_util.hpp"

namespace {

using host_test::Bytes;
using host_test::from_hex;
using host_test::to_hex;

// Runs the AES-128 functions over recorded vectors and then over generated data. read_rsp turns a
// vector file into Records, and the CavpFile tests take input and expected output from either side
// of a record, depending on its direction. The last two tests compare the functions with
// themselves, on cut lengths and with output over input, so the correctness of the cipher rests on
// the vectors alone. Mind the argument order: the ECB functions take input, key, output, while the
// CBC functions take the output first.
struct Record {
  bool encrypt;  // from the [ENCRYPT] section
  std::string count;
  Bytes key, iv, plain, cipher;
};

// The records of a CAVP .rsp file of tests/data/aes.
std::vector<Record> read_rsp(const std::string &name) {
  std::vector<Record> records;
  for (const test_support::CavpRecord &r :
       test_support::read_cavp(std::string(QELT_AES_VECTOR_DIR) + "/" + name)) {
    // Looked up with find because a record may have no IV; it then gets an empty one, which the
    // Cbc test refuses by its size check.
    const auto iv = r.fields.find("IV");
    // The initialisers follow the order of Record's fields. Any section other than ENCRYPT counts
    // as decryption.
    records.push_back(Record{r.section == "ENCRYPT", r.get("COUNT"), from_hex(r.get("KEY")),
                             iv == r.fields.end() ? Bytes{} : from_hex(iv->second),
                             from_hex(r.get("PLAINTEXT")), from_hex(r.get("CIPHERTEXT"))});
  }
  return records;
}

// The parameter is the middle part of a file name: "MMT" makes the Ecb test read ECBMMT128.rsp and
// the Cbc test CBCMMT128.rsp.
class CavpFile : public ::testing::TestWithParam<const char *> {};

// The ECB operation handles one block, so multi-block records go block by block.
TEST_P(CavpFile, Ecb) {
  const std::vector<Record> records = read_rsp(std::string("ECB") + GetParam() + "128.rsp");
  // Without this, a file that yields no records would pass with nothing checked.
  ASSERT_FALSE(records.empty());
  for (const Record &r : records) {
    // The operation gets bare pointers and no lengths, so the sizes are asserted before the first
    // call. A short key or a partial last block would make it read or write past the vectors.
    ASSERT_EQ(r.key.size(), 16u);
    ASSERT_EQ(r.plain.size(), r.cipher.size());
    ASSERT_EQ(r.plain.size() % 16, 0u);
    const Bytes &in = r.encrypt ? r.plain : r.cipher;
    const Bytes &expected = r.encrypt ? r.cipher : r.plain;
    Bytes out(in.size());
    // ECB does not chain blocks, so separate calls give the same bytes as one pass: a 32-byte
    // record takes two calls, at offsets 0 and 16.
    for (std::size_t off = 0; off < in.size(); off += 16) {
      int32_t rc = r.encrypt
                       ? qelt_aes128_ecb_encrypt(in.data() + off, r.key.data(), out.data() + off)
                       : qelt_aes128_ecb_decrypt(in.data() + off, r.key.data(), out.data() + off);
      EXPECT_EQ(rc, 0);
    }
    EXPECT_EQ(to_hex(out), to_hex(expected))
        << (r.encrypt ? "ENCRYPT" : "DECRYPT") << " COUNT " << r.count;
  }
}

TEST_P(CavpFile, Cbc) {
  const std::vector<Record> records = read_rsp(std::string("CBC") + GetParam() + "128.rsp");
  ASSERT_FALSE(records.empty());
  for (const Record &r : records) {
    ASSERT_EQ(r.iv.size(), 16u);
    const Bytes &in = r.encrypt ? r.plain : r.cipher;
    const Bytes &expected = r.encrypt ? r.cipher : r.plain;
    Bytes out(in.size());
    // Unlike ECB, the whole message goes into one call, so the chaining from block to block is
    // tested too.
    auto len = static_cast<uint32_t>(in.size());
    int32_t rc =
        r.encrypt
            ? qelt_aes128_cbc_encrypt_buffer(out.data(), in.data(), len, r.key.data(), r.iv.data())
            : qelt_aes128_cbc_decrypt_buffer(out.data(), in.data(), len, r.key.data(), r.iv.data());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(to_hex(out), to_hex(expected))
        << (r.encrypt ? "ENCRYPT" : "DECRYPT") << " COUNT " << r.count;
  }
}

// Each name runs both tests, so a new one needs an ECB and a CBC file.
INSTANTIATE_TEST_SUITE_P(Aes128, CavpFile,
                         ::testing::Values("GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // Names the tests after their file, as in Aes128/CavpFile.Ecb/MMT,
                           // instead of by index. googletest accepts only letters, digits and
                           // underscores here, and the names must be unique.
                           return std::string(info.param);
                         });

// Only whole blocks are processed; the bytes after them keep their value.
TEST(AesCbc, PartialBlockIsLeftUnwritten) {
  const Bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
  const Bytes in = host_test::pattern_bytes(40);
  using Op = int32_t (*)(unsigned char *, const unsigned char *, uint32_t, const unsigned char *,
                         const unsigned char *);
  for (Op op : {static_cast<Op>(qelt_aes128_cbc_encrypt_buffer),
                static_cast<Op>(qelt_aes128_cbc_decrypt_buffer)}) {
    // The reference for the first block. None of the lengths below covers more than one whole
    // block, and that block depends only on the key, the IV and the first 16 input bytes.
    Bytes whole(16);
    ASSERT_EQ(op(whole.data(), in.data(), 16, key.data(), iv.data()), 0);
    for (uint32_t len : {0u, 15u, 16u, 20u, 31u}) {
      // The filler shows any write behind the whole blocks.
      Bytes out(40, 0xa5);
      EXPECT_EQ(op(out.data(), in.data(), len, key.data(), iv.data()), 0) << len;
      // Rounds down to whole blocks: 0 and 15 give 0, while 16, 20 and 31 give 16. At 0 the first
      // comparison is between empty strings, and the filler check covers all 40 bytes.
      std::size_t blocks = len / 16 * 16;
      EXPECT_EQ(to_hex(out.data(), blocks), to_hex(whole.data(), blocks)) << len;
      EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(blocks), out.end()),
                Bytes(40 - blocks, 0xa5))
          << "len " << len << " wrote past its whole blocks";
    }
  }
}

// Output over the input gives the same result as separate buffers.
TEST(AesBlock, InPlaceMatchesSeparateBuffers) {
  const Bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
  // Four blocks, so that chaining matters. CBC decryption combines each block with the previous
  // ciphertext block, which an in-place call has already overwritten unless the function kept a
  // copy.
  const Bytes in = host_test::pattern_bytes(64);
  using Cbc = int32_t (*)(unsigned char *, const unsigned char *, uint32_t, const unsigned char *,
                          const unsigned char *);
  for (Cbc op : {static_cast<Cbc>(qelt_aes128_cbc_encrypt_buffer),
                 static_cast<Cbc>(qelt_aes128_cbc_decrypt_buffer)}) {
    Bytes separate(64), same = in;
    ASSERT_EQ(op(separate.data(), in.data(), 64, key.data(), iv.data()), 0);
    ASSERT_EQ(op(same.data(), same.data(), 64, key.data(), iv.data()), 0);
    EXPECT_EQ(same, separate);
  }
  using Ecb = int32_t (*)(const unsigned char *, const unsigned char *, unsigned char *);
  for (Ecb op :
       {static_cast<Ecb>(qelt_aes128_ecb_encrypt), static_cast<Ecb>(qelt_aes128_ecb_decrypt)}) {
    // ECB handles a single block, so the in-place buffer holds just the first 16 bytes of the
    // input.
    Bytes separate(16), same(in.begin(), in.begin() + 16);
    ASSERT_EQ(op(in.data(), key.data(), separate.data()), 0);
    ASSERT_EQ(op(same.data(), key.data(), same.data()), 0);
    EXPECT_EQ(same, separate);
  }
}

}  // namespace
