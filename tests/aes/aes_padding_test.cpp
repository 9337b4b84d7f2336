// PKCS#7 padding for 16-byte blocks: what AES_add_pkcs7Padding writes, which
// inputs AES_delete_pkcs7Padding accepts (strictly: a pad byte p of 1..16 and
// the last p bytes all p), and the Wycheproof padding cases through the
// whole decryption path.
#include <gtest/gtest.h>

#include <algorithm>

#include "aes_test_support.h"
#include "commonclass/aes128.h"

namespace aes_test {
namespace {

constexpr std::uint8_t kCanary = 0xc3;

struct AddCase {
  std::uint32_t len;
  std::int32_t result;
  std::uint8_t pad;  // value and count of the bytes written
};

TEST(AddPkcs7Padding, WritesThePadCountAsBytesAndReturnsTheNewLength) {
  const AddCase kCases[] = {
      {0, 16, 0x10},  {5, 16, 0x0b},  {15, 16, 0x01},   {16, 32, 0x10},
      {17, 32, 0x0f}, {31, 32, 0x01}, {300, 304, 0x04},
  };
  for (const AddCase &c : kCases) {
    SCOPED_TRACE("length " + std::to_string(c.len));
    const Bytes data = pattern_bytes(c.len, 0x41);
    Bytes buf(data);
    buf.resize(c.len + c.pad + 8, kCanary);  // room for the padding, then a canary
    EXPECT_EQ(AES_add_pkcs7Padding(buf.data(), c.len), c.result);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.len), data) << "data changed";
    EXPECT_EQ(Bytes(buf.begin() + c.len, buf.begin() + c.result), Bytes(c.pad, c.pad)) << "padding";
    EXPECT_EQ(Bytes(buf.begin() + c.result, buf.end()), Bytes(8, kCanary))
        << "wrote past the padding";
  }
}

TEST(AddPkcs7Padding, AlwaysReachesTheNextWholeBlock) {
  for (std::uint32_t len = 0; len <= 64; ++len) {
    SCOPED_TRACE("length " + std::to_string(len));
    Bytes buf((len / 16 + 1) * 16, 0);
    EXPECT_EQ(AES_add_pkcs7Padding(buf.data(), len),
              static_cast<std::int32_t>((len / 16 + 1) * 16));
  }
}

// The last block is written whole: in a buffer of exactly the room (where
// ASan sees a byte beyond it), the data before it and in it must stay.
TEST(AddPkcs7Padding, KeepsEveryDataByteWithinExactlyTheRoom) {
  for (std::uint32_t len = 0; len <= 80; ++len) {
    SCOPED_TRACE("length " + std::to_string(len));
    const Bytes data = pattern_bytes(len, len + 7);
    const std::uint32_t room = (len / 16 + 1) * 16;
    Bytes buf(data);
    buf.resize(room, kCanary);
    ASSERT_EQ(AES_add_pkcs7Padding(buf.data(), len), static_cast<std::int32_t>(room));
    Bytes want(data);
    want.resize(room, static_cast<std::uint8_t>(room - len));
    EXPECT_EQ(to_hex(buf), to_hex(want));
  }
}

// A buffer of `len` bytes of filler (0xa5, never a valid pad byte) whose last
// bytes are `tail`.
struct DeleteCase {
  const char *what;
  std::uint32_t len;
  const char *tail;
  std::int32_t result;
};

TEST(DeletePkcs7Padding, AcceptsOnlyStrictPadding) {
  const DeleteCase kCases[] = {
      {"16 bytes ending in four 0x04", 16, "04040404", 12},
      {"304 bytes ending in four 0x04", 304, "04040404", 300},
      {"one 0x01", 16, "01", 15},
      {"a whole block of 0x10 (empty message)", 16, "10101010101010101010101010101010", 0},
      {"32 bytes ending in a block of 0x10", 32, "10101010101010101010101010101010", 16},
      {"0x10 but the 16th byte from the end differs", 32, "0f101010101010101010101010101010", 0},
      {"last byte 0x00", 16, "00", 0},
      {"last 16 bytes all 0x00", 16, "00000000000000000000000000000000", 0},
      {"32 bytes whose last 20 are 0x14 (pad above 16)", 32,
       "1414141414141414141414141414141414141414", 0},
      {"32 bytes all 0x20 (pad of the whole length)", 32,
       "2020202020202020202020202020202020202020202020202020202020202020", 0},
      {"ending in 0x11", 16, "11", 0},
      {"ending in 0xff", 16, "ff", 0},
      {"0x04 with another value among the last four", 16, "04050404", 0},
      {"0x04 with the other value first of the four", 16, "03040404", 0},
      {"length 20", 20, "04040404", 0},
      {"length 0", 0, "", 0},
  };
  for (const DeleteCase &c : kCases) {
    SCOPED_TRACE(c.what);
    const Bytes tail = from_hex(c.tail);
    ASSERT_LE(tail.size(), c.len);
    Bytes buf(c.len, 0xa5);
    std::copy(tail.begin(), tail.end(), buf.end() - static_cast<std::ptrdiff_t>(tail.size()));
    const Bytes before = buf;
    EXPECT_EQ(AES_delete_pkcs7Padding(c.len == 0 ? nullptr : buf.data(), c.len), c.result);
    EXPECT_EQ(buf, before) << "the buffer is only read";
  }
}

// Every last byte 0..255, the whole last block of that value, as it is and
// with one of its bytes changed (in the pad: rejected; before it: data), at
// lengths of one, two, three and many blocks. The bytes before the last
// block are 0xa5 or the value itself (which a check reading too far would
// take for padding).
TEST(DeletePkcs7Padding, EveryPadValueAndEveryWrongByteOfThePad) {
  for (std::uint32_t len : {16u, 32u, 48u, 4096u}) {
    for (unsigned value = 0; value <= 255; ++value) {
      const bool valid = value >= 1 && value <= 16;
      for (std::uint8_t filler : {std::uint8_t{0xa5}, static_cast<std::uint8_t>(value)}) {
        Bytes buf(len, filler);
        for (unsigned i = 1; i <= 16; ++i) buf[len - i] = static_cast<std::uint8_t>(value);
        const std::string where = "length " + std::to_string(len) + " pad " +
                                  std::to_string(value) + " filler " + std::to_string(filler);
        EXPECT_EQ(AES_delete_pkcs7Padding(buf.data(), len),
                  valid ? static_cast<std::int32_t>(len - value) : 0)
            << where;
        if (!valid) continue;
        for (unsigned at = 1; at <= 16; ++at) {
          Bytes wrong(buf);
          wrong[len - at] ^= static_cast<std::uint8_t>(at <= value ? 0x20 : 0x01);
          const std::int32_t want = at <= value ? 0 : static_cast<std::int32_t>(len - value);
          EXPECT_EQ(AES_delete_pkcs7Padding(wrong.data(), len), want)
              << where << ", byte " << at << " from the end changed";
        }
      }
    }
  }
}

TEST(DeletePkcs7Padding, RejectsNullBufferAndEmptyLength) {
  EXPECT_EQ(AES_delete_pkcs7Padding(nullptr, 16), 0);
  EXPECT_EQ(AES_delete_pkcs7Padding(nullptr, 0), 0);
  const std::uint8_t block[16] = {};
  EXPECT_EQ(AES_delete_pkcs7Padding(block, 0), 0);
}

TEST(DeletePkcs7Padding, UndoesAddForEveryLength) {
  for (std::uint32_t len = 0; len <= 64; ++len) {
    SCOPED_TRACE("length " + std::to_string(len));
    Bytes buf = pattern_bytes(len, 0x10);  // data bytes equal to pad values included
    buf.resize((len / 16 + 1) * 16);
    const std::int32_t padded = AES_add_pkcs7Padding(buf.data(), len);
    EXPECT_EQ(AES_delete_pkcs7Padding(buf.data(), static_cast<std::uint32_t>(padded)),
              static_cast<std::int32_t>(len));
  }
}

// Wycheproof aes_cbc_pkcs5 (AES-128 group) flattened: per line
//   tcId result key iv ct raw ecb_ct strict keep comment...
// separated by single spaces; ecb_ct is the ECB encryption of raw, the padded
// plaintext that CBC decryption would see, so an ECB decoder meets the same
// padding. An empty field ("" or "-") is the empty string.
struct WycheproofCase {
  std::string where, result, key, raw, ecb_ct, strict;
  std::int32_t keep = 0;
};

std::vector<WycheproofCase> read_wycheproof(const std::string &file) {
  std::vector<WycheproofCase> cases;
  const std::vector<std::string> lines = read_lines(vector_path(file));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::size_t pos = 0;
    while (f.size() < 9) {  // the tenth field, the comment, may hold spaces
      const std::size_t sp = line.find(' ', pos);
      if (sp == std::string::npos) break;
      f.push_back(line.substr(pos, sp - pos));
      pos = sp + 1;
    }
    const std::string where =
        file + ":" + std::to_string(i + 1) + " tcId " + (f.empty() ? "?" : f[0]);
    if (f.size() != 9) {
      ADD_FAILURE() << where << ": expected 10 fields";
      continue;
    }
    cases.push_back(
        {where + " (" + line.substr(pos) + ")", f[1], f[2], f[5], f[6], f[7], std::stoi(f[8])});
  }
  return cases;
}

TEST(Wycheproof, PaddingVerdictsThroughDecryption) {
  const std::vector<WycheproofCase> cases = read_wycheproof("aes128_cbc_pkcs5_derived.txt");
  ASSERT_EQ(cases.size(), 72u);
  int accepted = 0;
  for (const WycheproofCase &c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_TRUE(c.strict == "accept" || c.strict == "reject");
    const Bytes key = from_hex(c.key), ct = from_hex(c.ecb_ct);
    Bytes buf = ct;
    AES_Init(key.data());
    AES_Decrypt(buf.data(), buf.data(), static_cast<std::uint32_t>(buf.size()), nullptr);
    EXPECT_EQ(to_hex(buf), to_hex(from_hex(c.raw))) << "decryption";
    const std::int32_t kept = AES_delete_pkcs7Padding(buf.empty() ? nullptr : buf.data(),
                                                      static_cast<std::uint32_t>(buf.size()));
    EXPECT_EQ(kept, c.keep);
    if (c.strict == "reject") {
      // Braces kept: the assertion is an if-else statement itself.
      EXPECT_EQ(kept, 0);
    }
    accepted += c.strict == "accept";
    EXPECT_EQ(c.strict == "accept", c.result == "valid");
  }
  EXPECT_EQ(accepted, 24);
}

}  // namespace
}  // namespace aes_test
