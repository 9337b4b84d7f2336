// AES-128 ECB and CBC through the device library. No padding is added or
// removed; every result has exactly as many elements as the data argument.
//
// The operations receive no key, IV or (for ECB) data length, so every
// buffer handed to them is at least one 16-byte block, zero-filled beyond the
// script's bytes: they can never read or write outside it. Every buffer holds
// a key, an IV or a plaintext (the data going in, or coming out), so each is
// a Secret.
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
Secret padded_copy(const Secret &src, size_t size) {
  return Secret::copy_of(src.data(), src.size() < size ? src.size() : size, size);
}

// Each mode's operations, by the magic numbers methods.def gives their rows:
// encrypt, then decrypt.
constexpr int32_t (*kEcb[])(const unsigned char *, const unsigned char *, unsigned char *) = {
    qelt_aes128_ecb_encrypt, qelt_aes128_ecb_decrypt};
constexpr int32_t (*kCbc[])(unsigned char *, const unsigned char *, uint32_t, const unsigned char *,
                            const unsigned char *) = {qelt_aes128_cbc_encrypt_buffer,
                                                      qelt_aes128_cbc_decrypt_buffer};

}  // namespace

JSValue aes128_ecb(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int magic) {
  Secret data, key;
  if (!to_secret(ctx, arg(argc, argv, 0), data) || !to_secret(ctx, arg(argc, argv, 1), key))
    return JS_EXCEPTION;
  size_t size = data.size() > kBlock ? data.size() : kBlock;
  Secret in = padded_copy(data, size);
  Secret key16 = padded_copy(key, kBlock);
  Secret out = Secret::allocate(size);
  if (!in || !key16 || !out) return byte_array_result(ctx, nullptr, 0);
  kEcb[magic](in.data(), key16.data(), out.data());
  return byte_array_result(ctx, out.data(), data.size());
}

JSValue aes128_cbc(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int magic) {
  Secret data, key, iv;
  if (!to_secret(ctx, arg(argc, argv, 0), data) || !to_secret(ctx, arg(argc, argv, 1), key) ||
      !to_secret(ctx, arg(argc, argv, 2), iv))
    return JS_EXCEPTION;
  size_t rounded = (data.size() + kBlock - 1) / kBlock * kBlock;
  Secret out = Secret::allocate(rounded > kCbcBuffer ? rounded : kCbcBuffer);
  Secret in = padded_copy(data, rounded > kBlock ? rounded : kBlock);
  Secret key16 = padded_copy(key, kBlock);
  Secret iv16 = padded_copy(iv, kBlock);
  if (!out || !in || !key16 || !iv16) return byte_array_result(ctx, nullptr, 0);
  uint32_t n = static_cast<uint32_t>(data.size());
  kCbc[magic](out.data(), in.data(), n, key16.data(), iv16.data());
  return byte_array_result(ctx, out.data(), data.size());
}

}  // namespace cc
