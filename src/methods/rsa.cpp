// RSA decryption through the device library. The key text is handed on as
// a private copy of exactly its bytes (no NUL), wiped before it is freed.
#include <cstring>

#include "commonclass/qelt_device.h"
#include "methods/methods.hpp"
#include "module/convert.hpp"

namespace cc {
namespace {

// A heap copy of secret bytes, zeroed before release.
class SecretCopy {
 public:
  SecretCopy(const char *src, size_t size)
      : data_(static_cast<uint8_t *>(std::malloc(size ? size : 1))), size_(size) {
    if (data_ && size) std::memcpy(data_, src, size);
  }
  SecretCopy(const SecretCopy &) = delete;
  SecretCopy &operator=(const SecretCopy &) = delete;
  ~SecretCopy() {
    wipe(data_, size_);
    std::free(data_);
  }
  const uint8_t *data() const { return data_; }
  int32_t size() const { return static_cast<int32_t>(size_); }

 private:
  uint8_t *data_;
  size_t size_;
};

// Runs the RSA operation; the plaintext, or null. A plaintext buffer the
// operation hands out is wiped and freed on every path, failures included.
JSValue decrypt(JSContext *ctx, const uint8_t *cipher, int32_t len, const SecretCopy &key) {
  if (!key.data()) return JS_NULL;
  unsigned char *raw = nullptr;
  int32_t n = qelt_rsa_decrypt(cipher, len, key.data(), key.size(), &raw);
  SecretPtr<unsigned char> plain(raw);
  if (n < 0 || !plain) return JS_NULL;
  return array_buffer_result(ctx, plain.get(), static_cast<size_t>(n));
}

}  // namespace

JSValue string_rsa_decrypt(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  CString text, key;
  if (!to_string(ctx, arg(argc, argv, 0), text) || !to_string(ctx, arg(argc, argv, 1), key))
    return JS_EXCEPTION;
  Decoded cipher = decode_base64(text, static_cast<int32_t>(text.size()));
  if (cipher.empty()) return JS_NULL;
  SecretCopy key_copy(key.get(), key.size());
  return decrypt(ctx, cipher.data.get(), cipher.count, key_copy);
}

JSValue array_buffer_rsa_decrypt(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  // The key is converted first: its conversion may run script code, which
  // must not be able to change the buffer after its bytes were taken.
  CString key;
  if (!to_string(ctx, arg(argc, argv, 1), key)) return JS_EXCEPTION;
  SecretCopy key_copy(key.get(), key.size());
  BinaryArg cipher_arg;
  if (!cipher_arg.resolve(ctx, arg(argc, argv, 0))) return JS_EXCEPTION;
  ArrayBufferRef cipher = cipher_arg.borrow();
  if (cipher.size > INT32_MAX / 2) return JS_NULL;

  int32_t hex_len = static_cast<int32_t>(2 * cipher.size);
  MallocPtr<char> hex(static_cast<char *>(std::calloc(hex_len ? hex_len : 1, 1)));
  if (!hex) return JS_NULL;
  qelt_strops_char2hexchar(cipher.data, static_cast<int32_t>(cipher.size), hex.get(), hex_len);
  return decrypt(ctx, reinterpret_cast<const uint8_t *>(hex.get()), hex_len, key_copy);
}

}  // namespace cc
