// AES-128 ECB with PKCS#7 padding, through the module's own engine.
//
// Each call expands its key into a schedule of its own on the stack and
// ciphers with it, so calls on any number of threads are independent, and the
// process-wide store that native callers fill with AES_Init is left alone.
// The schedule is wiped when the call returns.
#include <cstring>

#include "aes/aes128_internal.h"
#include "commonclass/aes128.h"
#include "methods/methods.hpp"
#include "module/convert.hpp"

namespace cc {
namespace {

constexpr size_t kKeySize = 16;
// Largest message whose padded length still fits the engine's 32-bit lengths.
constexpr size_t kMaxMessage = 0x7fffffefu;

JSValue empty_buffer(JSContext *ctx) { return array_buffer_result(ctx, nullptr, 0); }

}  // namespace

JSValue aes128_pkcs7_encode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  BinaryArg data_arg, key_arg;
  if (!data_arg.resolve(ctx, arg(argc, argv, 0)) || !key_arg.resolve(ctx, arg(argc, argv, 1)))
    return JS_EXCEPTION;
  ArrayBufferRef data = data_arg.borrow();
  ArrayBufferRef key = key_arg.borrow_after(data_arg);
  // Without a whole key nothing is ciphered; an empty result is the failure
  // answer the decoder also gives, and no valid ciphertext is empty.
  if (key.size < kKeySize || data.size > kMaxMessage) return empty_buffer(ctx);

  // The message is copied into the result's own bytes and enciphered there,
  // all of it, before anything else can happen: they then hold only
  // ciphertext, so they are no Secret. Allocating them runs no script code,
  // so the borrowed bytes are still those measured.
  size_t padded = (data.size / 16 + 1) * 16;
  ResultBytes out(ctx, padded);
  if (!out) return empty_buffer(ctx);
  if (data.size) std::memcpy(out.data(), data.data, data.size);

  const aes128_internal::KeySchedule schedule(key.data, aes128_internal::kEncryption);
  int32_t len = AES_add_pkcs7Padding(out.data(), static_cast<uint32_t>(data.size));
  aes128_internal::encrypt_with(schedule.schedule(), out.data(), out.data(),
                                static_cast<uint32_t>(len));
  return out.finish(static_cast<size_t>(len));
}

JSValue aes128_pkcs7_decode(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int) {
  BinaryArg data_arg, key_arg;
  if (!data_arg.resolve(ctx, arg(argc, argv, 0)) || !key_arg.resolve(ctx, arg(argc, argv, 1)))
    return JS_EXCEPTION;
  ArrayBufferRef data = data_arg.borrow();
  ArrayBufferRef key = key_arg.borrow_after(data_arg);
  if (key.size < kKeySize) return empty_buffer(ctx);

  // The script's own bytes (those the argument views) are decrypted in place:
  // afterwards they hold the plaintext followed by its padding. Bytes that
  // may not be written are decrypted in a copy. (The engine's ArrayBuffers
  // hold at most 2^31 - 1 bytes, so the size fits its 32-bit lengths.)
  Secret copy;
  uint8_t *work = data.data;
  if (data.read_only && data.size) {
    copy = Secret::copy_of(data.data, data.size, data.size);
    if (!copy) return empty_buffer(ctx);
    work = copy.data();
  }
  uint32_t n = static_cast<uint32_t>(data.size);
  const aes128_internal::KeySchedule schedule(key.data, aes128_internal::kDecryption);
  aes128_internal::decrypt_with(schedule.schedule(), work, work, n);
  int32_t kept = AES_delete_pkcs7Padding(work, n);
  return array_buffer_result(ctx, work, static_cast<size_t>(kept));
}

}  // namespace cc
