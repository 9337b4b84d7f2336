// ppppp: the exact bytes of its one line on standard output.
#include <gtest/gtest.h>

#include <string>

#include "commonclass/aes128.h"

namespace {

// The capture wraps this single call, so the returned string holds only what ppppp wrote, not what
// the test runner prints around it.
std::string dump(const char *label, const std::uint8_t *data, std::uint8_t count) {
  testing::internal::CaptureStdout();
  ppppp(label, data, count);
  return testing::internal::GetCapturedStdout();  // flushes stdout first
}

TEST(Ppppp, PrintsLabelBytesAndCrLf) {
  const std::uint8_t data[] = {0x0a, 0xff};
  EXPECT_EQ(dump("k", data, 2), "k:0A FF \r\n");
}

TEST(Ppppp, CountZeroPrintsOnlyTheLabel) {
  const std::uint8_t data[] = {0x0a};
  EXPECT_EQ(dump("k", data, 0), "k:\r\n");
}

TEST(Ppppp, PrintsOnlyTheFirstCountBytes) {
  // The fourth byte, 0x99, lies past the count of 3, so reading one byte too many would add "99 "
  // to the line.
  const std::uint8_t data[] = {0x00, 0x01, 0xab, 0x99};
  EXPECT_EQ(dump("key", data, 3), "key:00 01 AB \r\n");
}

TEST(Ppppp, CountUpTo255) {
  std::uint8_t data[255];
  std::string want = "x:";
  for (int i = 0; i < 255; ++i) {
    data[i] = static_cast<std::uint8_t>(i);
    static const char kDigits[] = "0123456789ABCDEF";
    // High nibble first: i = 171 gives kDigits[10] and kDigits[11], so "AB ".
    want += kDigits[i >> 4];
    want += kDigits[i & 15];
    want += ' ';
  }
  want += "\r\n";
  EXPECT_EQ(dump("x", data, 255), want);
}

}  // namespace
