// The input reader of methods_fuzz: bytes from the front, zeros once it runs
// out (the layout is in README.md next to this file); and the tracing switch
// that prints what an input does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  uint64_t u64() { return u32() | static_cast<uint64_t>(u32()) << 32; }
  std::string bytes(size_t n) {
    size_t left = static_cast<size_t>(end_ - p_);
    if (n > left) n = left;
    std::string s(reinterpret_cast<const char *>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

// COMMONCLASS_FUZZ_TRACE=1: each call, the device's answers and the result
// on stderr, to read what an input does.
inline bool tracing() {
  static const bool on = [] {
    const char *t = std::getenv("COMMONCLASS_FUZZ_TRACE");
    return t && *t == '1';
  }();
  return on;
}

}  // namespace fuzz
