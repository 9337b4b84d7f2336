// Base64 of strings and files.
#include <cstring>

#include "commonclass/qelt_device.h"
#include "io/file_write.hpp"
#include "methods/methods.hpp"
#include "module/convert.hpp"

namespace cc {
namespace {

// The script's count, kept within the bytes the string actually has, so
// the operation never reads past them.
int32_t clamp_count(int32_t n, const CString &s) {
  if (n < 0) return 0;
  return static_cast<size_t>(n) > s.buffer_size() ? static_cast<int32_t>(s.buffer_size()) : n;
}

Decoded decode(const char *text, int32_t len) {
  Decoded out;
  out.data.reset(qelt_base64_decode(text, len, &out.count));
  // A count beyond the bytes handed out is the decoder's failure.
  if (out.data && !count_within(out.count, handed_out_size(out.data.get()))) return Decoded{};
  return out;
}

}  // namespace

Decoded decode_base64(const CString &text, int32_t n) {
  return decode(text.get(), clamp_count(n, text));
}

Decoded decode_base64(const CString &text) {
  // Every byte, NULs included: a NUL is no Base64 character, so text with
  // one does not decode, where its C length would decode the part before it.
  if (text.buffer_size() > static_cast<size_t>(INT32_MAX)) return Decoded{};
  return decode(text.get(), static_cast<int32_t>(text.buffer_size()));
}

JSValue base64_encode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString data;
  int32_t n = 0;
  if (!to_string(ctx, arg(argc, argv, 0), data) || !to_int32(ctx, arg(argc, argv, 1), n))
    return JS_EXCEPTION;
  MallocPtr<char> text(qelt_base64_encode(data.get(), clamp_count(n, data)));
  size_t len = 0;
  if (!text || !text_within(text.get(), handed_out_size(text.get()), len))
    return array_buffer_result(ctx, nullptr, 0);
  return array_buffer_result(ctx, reinterpret_cast<const uint8_t *>(text.get()), len);
}

// The decoded data is treated as text: the result ends at its first zero byte.
JSValue base64_decode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString text;
  int32_t n = 0;
  if (!to_string(ctx, arg(argc, argv, 0), text) || !to_int32(ctx, arg(argc, argv, 1), n))
    return JS_EXCEPTION;
  Decoded decoded = decode_base64(text, n);
  if (decoded.empty()) return array_buffer_result(ctx, nullptr, 0);
  size_t len = strnlen(reinterpret_cast<const char *>(decoded.data.get()),
                       static_cast<size_t>(decoded.count));
  return array_buffer_result(ctx, decoded.data.get(), len);
}

JSValue base64_to_binfile(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString path, text;
  if (!to_string(ctx, arg(argc, argv, 0), path) || !to_string(ctx, arg(argc, argv, 1), text))
    return JS_EXCEPTION;
  // The part before a NUL names another file than the script checked.
  if (path.has_nul()) return int_result(ctx, -1);
  Decoded decoded = decode_base64(text);
  if (decoded.empty()) return int_result(ctx, -1);
  bool written =
      write_whole_file(path.get(), decoded.data.get(), static_cast<size_t>(decoded.count));
  return int_result(ctx, written ? 0 : -1);
}

JSValue binfile_to_base64(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString path;
  if (!to_string(ctx, arg(argc, argv, 0), path)) return JS_EXCEPTION;
  if (path.has_nul()) return JS_NULL;
  char *raw = nullptr;
  int32_t n = qelt_binfile_2base64(path.get(), &raw);
  // A negative answer is a failed read even if a buffer was handed out; the
  // buffer is freed either way. So is a length, or a text, that does not
  // fit in the buffer.
  MallocPtr<char> text(raw);
  const size_t size = handed_out_size(text.get());
  size_t len = 0;
  if (!text || !count_within(n, size) || !text_within(text.get(), size, len)) return JS_NULL;
  return JS_NewStringLen(ctx, text.get(), len);
}

}  // namespace cc
