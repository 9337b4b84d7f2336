// The device script of methods_fuzz: the fake device's behaviour for one
// call, read from the input, and what each operation answered, for the
// result checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input.hpp"

namespace fuzz {

struct DeviceScript {
  bool active = false;            // handlers installed; otherwise the fake's defaults
  bool write = false;             // garbage written into every buffer handed over
  bool from_text = false;         // ... taken from the device text, else the fill byte
  bool null_buffers = false;      // operations returning new buffers return NULL
  bool out_on_failure = false;    // out pointers set even when failing
  bool no_trailing_zero = false;  // base64_decode's buffer without its extra zero byte
  bool keep_nuls = false;         // returned texts keep NULs inside
  bool no_nul = false;            // returned texts without their NUL
  uint8_t answer_sel = 0;
  uint32_t new_len = 0;  // size of new buffers handed out
  uint8_t fill = 0;
  std::string text;  // the input's device text
};

// What an operation answered, for the result checks.
struct Answer {
  std::string op;
  int32_t ret = 0;
  bool buffer = false;         // a new buffer was handed out
  int64_t given = -1;          // the size the module passed, if any
  int64_t held = -1;           // the size of the new buffer's allocation
  std::vector<uint8_t> bytes;  // what the module may show: new buffer or written output
};

extern DeviceScript g_dev;
// The answers of the current call, in order.
extern std::vector<Answer> g_answers;

// Reads the device's behaviour for the next call from the input and installs
// it in the fake (or the fake's defaults); text is the input's device text.
void script_device(Input &in, const std::string &text);

// The first answer of operation op in this call, or nullptr.
const Answer *answer_of(const char *op);

// The device's behaviour in words, for tracing.
std::string describe_device();

}  // namespace fuzz
