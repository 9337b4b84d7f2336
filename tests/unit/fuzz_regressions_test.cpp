// Faults found by the fuzz targets (tests/fuzz), each pinned by the smallest
// case that shows it, against the fake device.
#include <string>

#include "js_harness.hpp"

namespace {

using FuzzRegressionTest = JsTest;
using fake::device;

// binfile_2base64: the device library reports a failed read with a negative
// answer. One that sets the text pointer all the same must not have that
// text reach the script as the file's content; the text is freed either way
// (the sanitizer build reports it otherwise).
TEST_F(FuzzRegressionTest, Binfile2base64NegativeAnswerIsNullEvenWithText) {
  struct Case {
    int32_t answer;
    bool hands_out_text;
    const char *result;
  } cases[] = {
      {-1, true, "null"},    {-2, true, "null"},    {INT32_MIN, true, "null"},
      {-1, false, "null"},   {0, false, "null"},     // success without text
      {4, true, "\"QUJD\""}, {0, true, "\"QUJD\""},  // success: the text, whatever its count
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.answer) + (c.hands_out_text ? " with text" : " without text"));
    device().binfile_2base64 = [c](const char *, char **out) {
      if (c.hands_out_text) *out = fake::new_text("QUJD");
      return c.answer;
    };
    EXPECT_EQ(js("c.binfile_2base64('/data/file.bin')"), c.result);
  }
}

}  // namespace
