// BCC, MD5 and HMAC-MD5.
#include <cstring>

#include "commonclass/qelt_device.h"
#include "methods/methods.hpp"
#include "module/convert.hpp"

namespace cc {
namespace {

constexpr size_t kDigestSize = 16;
// The digest buffers are one byte longer than a digest, as the device
// library expects.
constexpr size_t kDigestBuffer = kDigestSize + 1;
constexpr size_t kHmacBuffer = 1024;

int32_t count_of(const ByteArray &bytes) { return static_cast<int32_t>(bytes.size); }

// A file digest operation's answer: negative when the file cannot be read,
// and a count beyond the digest buffer is no digest either.
bool digest_written(int32_t answer) { return count_within(answer, kDigestBuffer); }

}  // namespace

JSValue calculate_bcc(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  ByteArray data;
  if (!to_byte_array(ctx, arg(argc, argv, 0), data)) return JS_EXCEPTION;
  int32_t bcc = qelt_calculate_bcc(0, data.bytes(), count_of(data));
  return int_result(ctx, static_cast<int32_t>(static_cast<uint32_t>(bcc) & 0xffffu));
}

// Kept for scripts that call it: computes nothing and answers 0.
JSValue crc32(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString ignored;
  if (!to_string(ctx, arg(argc, argv, 0), ignored)) return JS_EXCEPTION;
  return int_result(ctx, 0);
}

JSValue md5_hash(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  ByteArray data;
  if (!to_byte_array(ctx, arg(argc, argv, 0), data)) return JS_EXCEPTION;
  uint8_t digest[kDigestBuffer] = {0};
  qelt_md5_hash(data.bytes(), count_of(data), digest);
  return byte_array_result(ctx, digest, kDigestSize);
}

JSValue md5_hash_file(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString path;
  if (!to_string(ctx, arg(argc, argv, 0), path)) return JS_EXCEPTION;
  // The part before a NUL names another file than the script checked.
  if (path.has_nul()) return JS_NULL;
  uint8_t digest[kDigestBuffer] = {0};
  if (!digest_written(qelt_md5_hash_file(path.get(), digest))) return JS_NULL;
  return byte_array_result(ctx, digest, kDigestSize);
}

// Message and key are the engine's strings, passed without a copy: they are
// not the module's to wipe (they can be the script's own string storage),
// so they are never written.
JSValue hmac_md5_hash(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString message, key;
  if (!to_string(ctx, arg(argc, argv, 0), message) || !to_string(ctx, arg(argc, argv, 1), key))
    return JS_EXCEPTION;
  // Message and key are data: every byte counts, NULs included.
  uint8_t out[kHmacBuffer] = {0};
  int32_t n = qelt_hmac_md5_hash(message.get(), static_cast<int32_t>(message.buffer_size()),
                                 key.get(), static_cast<int32_t>(key.buffer_size()), out);
  if (!count_within(n, kHmacBuffer)) return JS_NULL;
  return array_buffer_result(ctx, out, static_cast<size_t>(n));
}

JSValue hmac_md5_hash_file(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString path;
  Secret key;
  if (!to_string(ctx, arg(argc, argv, 0), path) || !to_secret(ctx, arg(argc, argv, 1), key))
    return JS_EXCEPTION;
  if (path.has_nul()) return JS_NULL;
  uint8_t digest[kDigestBuffer] = {0};
  // A file that cannot be read is a failure, not a digest of zeros.
  if (!digest_written(qelt_hmac_md5_hash_file(path.get(), key.data(),
                                              static_cast<int32_t>(key.size()), digest)))
    return JS_NULL;
  return byte_array_result(ctx, digest, kDigestSize);
}

}  // namespace cc
