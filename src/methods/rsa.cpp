// RSA decryption through the device library. The key text is handed on as
// a Secret copy of exactly its bytes (no NUL); the plaintext the operation
// hands out is taken into a Secret too.
#include <cstring>

#include "commonclass/qelt_device.h"
#include "methods/methods.hpp"
#include "module/convert.hpp"

namespace cc {
namespace {

// Runs the RSA operation; the plaintext, or null. A plaintext buffer the
// operation hands out is wiped and freed on every path, failures included.
JSValue decrypt(JSContext *ctx, const uint8_t *cipher, int32_t len, const Secret &key) {
  if (!key) return JS_NULL;
  unsigned char *raw = nullptr;
  int32_t n = qelt_rsa_decrypt(cipher, len, key.data(), static_cast<int32_t>(key.size()), &raw);
  Secret plain = Secret::adopt(raw);
  // A plaintext longer than the buffer handed out is a failed decryption.
  if (!plain || !count_within(n, plain.size())) return JS_NULL;
  return array_buffer_result(ctx, plain.data(), static_cast<size_t>(n));
}

}  // namespace

JSValue string_rsa_decrypt(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  CString text, key;
  if (!to_string(ctx, arg(argc, argv, 0), text) || !to_string(ctx, arg(argc, argv, 1), key))
    return JS_EXCEPTION;
  Decoded cipher = decode_base64(text);
  if (cipher.empty()) return JS_NULL;
  const Secret key_copy = Secret::copy_of(key.get(), key.size(), key.size());
  return decrypt(ctx, cipher.data.get(), cipher.count, key_copy);
}

JSValue array_buffer_rsa_decrypt(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  // The key is converted first: its conversion may run script code, which
  // must not be able to change the buffer after its bytes were taken.
  CString key;
  if (!to_string(ctx, arg(argc, argv, 1), key)) return JS_EXCEPTION;
  const Secret key_copy = Secret::copy_of(key.get(), key.size(), key.size());
  BinaryArg cipher_arg;
  if (!cipher_arg.resolve(ctx, arg(argc, argv, 0))) return JS_EXCEPTION;
  ArrayBufferRef cipher = cipher_arg.borrow();
  if (cipher.size > INT32_MAX / 2) return JS_NULL;

  int32_t hex_len = static_cast<int32_t>(2 * cipher.size);
  MallocPtr<char> hex(static_cast<char *>(std::calloc(hex_len ? hex_len : 1, 1)));
  if (!hex) return JS_NULL;
  const int32_t written =
      qelt_strops_char2hexchar(cipher.data, static_cast<int32_t>(cipher.size), hex.get(), hex_len);
  // More characters than the buffer holds: the text cannot be trusted.
  if (written > hex_len) return JS_NULL;
  return decrypt(ctx, reinterpret_cast<const uint8_t *>(hex.get()), hex_len, key_copy);
}

}  // namespace cc
