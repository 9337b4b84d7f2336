// AES-128 ECB and CBC through the device library. No padding is added or
// removed; every result has exactly as many elements as the data argument.
//
// The operations receive no key, IV or (for ECB) data length, so every
// buffer handed to them is at least one 16-byte block, zero-filled beyond the
// script's bytes: they can never read or write outside it.
#include <cstring>

#include "commonclass/qelt_device.h"
#include "methods/methods.hpp"
#include "module/convert.hpp"

namespace cc {
namespace {

constexpr size_t kBlock = 16;
// The CBC output buffer's usual size; longer data gets a buffer that holds
// all of it.
constexpr size_t kCbcBuffer = 1024;

// A zero-filled copy of at most `size` leading bytes of src, in a buffer of
// `size` bytes.
MallocPtr<uint8_t> padded_copy(const ByteArray &src, size_t size) {
  MallocPtr<uint8_t> buf(static_cast<uint8_t *>(std::calloc(size, 1)));
  if (buf && src.size) std::memcpy(buf.get(), src.bytes(), src.size < size ? src.size : size);
  return buf;
}

JSValue ecb(JSContext *ctx, int argc, JSValueConst *argv, bool encrypt) {
  ByteArray data, key;
  if (!to_byte_array(ctx, arg(argc, argv, 0), data) || !to_byte_array(ctx, arg(argc, argv, 1), key))
    return JS_EXCEPTION;
  Wiped key_wiped(key.data.get(), key.size);
  size_t size = data.size > kBlock ? data.size : kBlock;
  MallocPtr<uint8_t> in = padded_copy(data, size);
  MallocPtr<uint8_t> key16 = padded_copy(key, kBlock);
  Wiped key16_wiped(key16.get(), kBlock);
  MallocPtr<uint8_t> out(static_cast<uint8_t *>(std::calloc(size, 1)));
  if (!in || !key16 || !out) return byte_array_result(ctx, nullptr, 0);
  if (encrypt)
    qelt_aes128_ecb_encrypt(in.get(), key16.get(), out.get());
  else
    qelt_aes128_ecb_decrypt(in.get(), key16.get(), out.get());
  return byte_array_result(ctx, out.get(), data.size);
}

JSValue cbc(JSContext *ctx, int argc, JSValueConst *argv, bool encrypt) {
  ByteArray data, key, iv;
  if (!to_byte_array(ctx, arg(argc, argv, 0), data) ||
      !to_byte_array(ctx, arg(argc, argv, 1), key) || !to_byte_array(ctx, arg(argc, argv, 2), iv))
    return JS_EXCEPTION;
  Wiped key_wiped(key.data.get(), key.size);
  Wiped iv_wiped(iv.data.get(), iv.size);
  size_t rounded = (data.size + kBlock - 1) / kBlock * kBlock;
  MallocPtr<uint8_t> out(
      static_cast<uint8_t *>(std::calloc(rounded > kCbcBuffer ? rounded : kCbcBuffer, 1)));
  MallocPtr<uint8_t> in = padded_copy(data, rounded > kBlock ? rounded : kBlock);
  MallocPtr<uint8_t> key16 = padded_copy(key, kBlock);
  MallocPtr<uint8_t> iv16 = padded_copy(iv, kBlock);
  Wiped key16_wiped(key16.get(), kBlock);
  Wiped iv16_wiped(iv16.get(), kBlock);
  if (!out || !in || !key16 || !iv16) return byte_array_result(ctx, nullptr, 0);
  uint32_t n = static_cast<uint32_t>(data.size);
  if (encrypt)
    qelt_aes128_cbc_encrypt_buffer(out.get(), in.get(), n, key16.get(), iv16.get());
  else
    qelt_aes128_cbc_decrypt_buffer(out.get(), in.get(), n, key16.get(), iv16.get());
  return byte_array_result(ctx, out.get(), data.size);
}

}  // namespace

JSValue aes128_ecb_encrypt(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return ecb(ctx, argc, argv, true);
}

JSValue aes128_ecb_decrypt(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return ecb(ctx, argc, argv, false);
}

JSValue aes128_cbc_encrypt(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return cbc(ctx, argc, argv, true);
}

JSValue aes128_cbc_decrypt(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return cbc(ctx, argc, argv, false);
}

}  // namespace cc
