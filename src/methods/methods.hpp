// The method handlers, one per script method, grouped by subsystem file.
#pragma once

#include <cstdint>

#include "module/convert.hpp"
#include "module/quickjs_api.hpp"

// Every handler has the engine's generic C-function form:
//   JSValue name(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv)
// No handler uses `this`; the definitions leave unused parameters unnamed.

namespace cc {

// Bytes decoded from Base64 text by the device library: none (null data or a
// count of 0) when the text decodes to nothing. encoding.cpp.
struct Decoded {
  MallocPtr<unsigned char> data;
  int32_t count = 0;
  bool empty() const { return !data || count <= 0; }
};
// n bytes of the text (kept within it), or all of them.
Decoded decode_base64(const CString &text, int32_t n);
Decoded decode_base64(const CString &text);

// device_info.cpp
JSValue get_uptime(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue get_totalmem(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue get_freemem(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue get_totaldisk(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue get_freedisk(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue get_cpuid(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue get_uuid(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue get_uuid2mac(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue get_freecpu(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);

// encoding.cpp
JSValue base64_encode(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue base64_decode(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue base64_to_binfile(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue binfile_to_base64(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);

// aes_pkcs7.cpp
JSValue aes128_pkcs7_encode(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue aes128_pkcs7_decode(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);

// rsa.cpp
JSValue string_rsa_decrypt(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue array_buffer_rsa_decrypt(JSContext *ctx, JSValueConst this_val, int argc,
                                 JSValueConst *argv);

// aes_device.cpp
JSValue aes128_ecb_encrypt(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue aes128_ecb_decrypt(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue aes128_cbc_encrypt(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue aes128_cbc_decrypt(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);

// process.cpp
JSValue system(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue system_brief(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue system_with_res(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue system_blocked(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue async_reboot(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);

// digest.cpp
JSValue calculate_bcc(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue crc32(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue md5_hash(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue md5_hash_file(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue hmac_md5_hash(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);
JSValue hmac_md5_hash_file(JSContext *ctx, JSValueConst this_val, int argc, JSValueConst *argv);

}  // namespace cc
