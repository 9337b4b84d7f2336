// Base64 of the host stand-in: the standard alphabet with '=' padding
// (RFC 4648, section 4), no line breaks.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "commonclass/qelt_device.h"
#include "host_support.hpp"
#include "host_util.hpp"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encoded size of n bytes, without the NUL.
constexpr uint64_t encoded_size(uint64_t n) { return (n + 2) / 3 * 4; }

// Largest file qelt_binfile_2base64 reads: 1610612733 bytes (1.5 GiB less 3
// bytes), whose text of 2147483644 characters is the longest whose length
// fits the int32_t result.
constexpr uint64_t kMaxFileBytes = INT32_MAX / 4 * 3;
static_assert(encoded_size(kMaxFileBytes) <= INT32_MAX, "the text's length fits the result");
static_assert(encoded_size(kMaxFileBytes + 1) > INT32_MAX, "and the bound is the largest");

// Encodes n bytes into dst (encoded_size(n) chars); returns the end.
char *encode_into(char *dst, const unsigned char *src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{src[i]} << 16) | (uint32_t{src[i + 1]} << 8) | src[i + 2];
    *dst++ = kAlphabet[(v >> 18) & 63];
    *dst++ = kAlphabet[(v >> 12) & 63];
    *dst++ = kAlphabet[(v >> 6) & 63];
    *dst++ = kAlphabet[v & 63];
  }
  std::size_t rest = n - i;
  if (rest > 0) {
    uint32_t v = uint32_t{src[i]} << 16;
    if (rest == 2) v |= uint32_t{src[i + 1]} << 8;
    *dst++ = kAlphabet[(v >> 18) & 63];
    *dst++ = kAlphabet[(v >> 12) & 63];
    *dst++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *dst++ = '=';
  }
  return dst;
}

// Value of a Base64 character, -1 for '=', -2 for whitespace, -3 otherwise.
int char_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -1;
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return -2;
  return -3;
}

char *encode(const char *data, int32_t len) {
  if (len < 0 || (data == nullptr && len > 0)) return nullptr;
  uint64_t out_size = encoded_size(static_cast<uint64_t>(len)) + 1;
  if (out_size > SIZE_MAX) return nullptr;
  char *out = static_cast<char *>(std::malloc(static_cast<std::size_t>(out_size)));
  if (out == nullptr) return nullptr;
  char *end = encode_into(out, reinterpret_cast<const unsigned char *>(data),
                          static_cast<std::size_t>(len));
  *end = '\0';
  return out;
}

unsigned char *decode(const char *text, int32_t len, int32_t *out_len) {
  if (out_len != nullptr) *out_len = 0;
  if (len < 0 || (text == nullptr && len > 0)) return nullptr;
  // Every 4 characters give at most 3 bytes; +1 for the trailing zero.
  std::size_t n = static_cast<std::size_t>(len);
  unsigned char *out = static_cast<unsigned char *>(std::malloc(n / 4 * 3 + 3 + 1));
  if (out == nullptr) return nullptr;

  std::size_t pos = 0;  // bytes written
  uint32_t acc = 0;     // bits of the current quantum
  int digits = 0;       // data characters in the current quantum
  int pads = 0;         // '=' seen (only at the end)
  bool ok = true;
  for (std::size_t i = 0; i < n && ok; ++i) {
    int v = char_value(static_cast<unsigned char>(text[i]));
    if (v == -2) continue;
    if (v == -1) {
      // Padding completes a quantum of 2 or 3 data characters.
      ++pads;
      ok = (digits == 2 && pads <= 2) || (digits == 3 && pads == 1);
    } else if (v == -3 || pads > 0) {
      ok = false;  // not Base64, or data after padding
    } else {
      acc = (acc << 6) | static_cast<uint32_t>(v);
      if (++digits == 4) {
        out[pos++] = static_cast<unsigned char>(acc >> 16);
        out[pos++] = static_cast<unsigned char>(acc >> 8);
        out[pos++] = static_cast<unsigned char>(acc);
        acc = 0;
        digits = 0;
      }
    }
  }
  // A padded quantum must be complete ("Zg==", "Zm8="); an unpadded tail
  // of 2 or 3 characters is accepted; a single leftover character is not.
  if (ok) {
    if (pads > 0)
      ok = digits + pads == 4;
    else
      ok = digits != 1;
  }
  if (!ok) {
    std::free(out);
    return nullptr;
  }
  if (digits == 2) {
    out[pos++] = static_cast<unsigned char>(acc >> 4);
  } else if (digits == 3) {
    out[pos++] = static_cast<unsigned char>(acc >> 10);
    out[pos++] = static_cast<unsigned char>(acc >> 2);
  }
  out[pos] = 0;
  if (out_len != nullptr) *out_len = static_cast<int32_t>(pos);
  return out;
}

int32_t binfile_2base64(const char *path, char **out_text) {
  if (out_text == nullptr) return -1;
  *out_text = nullptr;
  qelt_host::UniqueFd fd = qelt_host::open_for_reading(path);
  if (!fd.valid()) return -1;
  // A regular file's size is known: one that is too large fails before
  // anything is read, and the text is allocated once. Other files (FIFOs,
  // devices, pseudo-files that report 0) grow the text as they are read.
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return -1;
  std::size_t cap = 0;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) return -1;
    cap = static_cast<std::size_t>(encoded_size(static_cast<uint64_t>(st.st_size))) + 1;
  }

  // Whole chunks are a multiple of 3 bytes, so their encodings simply
  // follow each other; only the last chunk can end in padding.
  constexpr std::size_t kChunk = std::size_t{3} * 16 * 1024;
  unsigned char *chunk = static_cast<unsigned char *>(std::malloc(kChunk));
  char *text = cap > 0 ? static_cast<char *>(std::malloc(cap)) : nullptr;
  if (chunk == nullptr || (cap > 0 && text == nullptr)) {
    std::free(chunk);
    std::free(text);
    return -1;
  }
  uint64_t total = 0;
  std::size_t used = 0;
  int32_t result = -1;
  for (;;) {
    ssize_t n = qelt_host::read_full(fd.get(), chunk, kChunk);
    if (n < 0) break;
    // A file that grew past the bound, or a stream that goes on, stops
    // as soon as the bound is passed.
    total += static_cast<uint64_t>(n);
    if (total > kMaxFileBytes) break;
    std::size_t need = static_cast<std::size_t>(encoded_size(static_cast<uint64_t>(n)));
    if (text == nullptr || used + need + 1 > cap) {
      std::size_t new_cap = cap < 4096 ? 4096 : cap;
      while (new_cap < used + need + 1) new_cap = new_cap > SIZE_MAX / 2 ? SIZE_MAX : new_cap * 2;
      char *grown = static_cast<char *>(std::realloc(text, new_cap));
      if (grown == nullptr) break;
      text = grown;
      cap = new_cap;
    }
    used = static_cast<std::size_t>(encode_into(text + used, chunk, static_cast<std::size_t>(n)) -
                                    text);
    if (static_cast<std::size_t>(n) < kChunk) {
      text[used] = '\0';
      result = static_cast<int32_t>(used);
      break;
    }
  }
  std::free(chunk);
  if (result < 0) {
    std::free(text);
    return -1;
  }
  *out_text = text;
  return result;
}

}  // namespace

// The trace records lengths only: the bytes and the text may be secrets.

char *qelt_base64_encode(const char *data, int32_t len) {
  qelt_host::Call call("qelt_base64_encode");
  call.arg("len", static_cast<int64_t>(len));
  char *text = call.fails() ? nullptr : encode(data, len);
  if (text == nullptr) {
    call.result_null();
    return text;
  }
  std::size_t n = std::strlen(text);
  call.corrupt(text, n);
  call.result(static_cast<int32_t>(n));
  return text;
}

unsigned char *qelt_base64_decode(const char *text, int32_t len, int32_t *out_len) {
  qelt_host::Call call("qelt_base64_decode");
  call.arg("len", static_cast<int64_t>(len));
  if (call.fails()) {
    if (out_len != nullptr) *out_len = 0;
    call.result_null();
    return nullptr;
  }
  int32_t count = 0;
  unsigned char *bytes = decode(text, len, &count);
  if (out_len != nullptr) *out_len = count;
  if (bytes == nullptr) {
    call.result_null();
    return bytes;
  }
  call.corrupt(bytes, static_cast<std::size_t>(count));
  call.result(count);
  return bytes;
}

int32_t qelt_binfile_2base64(const char *path, char **out_text) {
  qelt_host::Call call("qelt_binfile_2base64");
  call.arg("path", path);
  if (call.fails()) {
    if (out_text != nullptr) *out_text = nullptr;
    return call.result(-1);
  }
  int32_t n = binfile_2base64(path, out_text);
  if (n > 0) call.corrupt(*out_text, static_cast<std::size_t>(n));
  return call.result(n);
}
