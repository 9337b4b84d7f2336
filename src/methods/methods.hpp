// The method handlers, one per script method, grouped by subsystem file.
#pragma once

#include <cstdint>

#include "module/convert.hpp"
#include "module/quickjs_api.hpp"

// The engine's generic C-function form. No handler uses `this`, and a handler
// that reads no argument leaves argc and argv unused.
#define CC_METHOD(name)                                                                 \
  JSValue name([[maybe_unused]] JSContext *ctx, [[maybe_unused]] JSValueConst this_val, \
               [[maybe_unused]] int argc, [[maybe_unused]] JSValueConst *argv)

namespace cc {

// Bytes decoded from Base64 text by the device library: none (null data or a
// count of 0) when the text decodes to nothing. encoding.cpp.
struct Decoded {
  MallocPtr<unsigned char> data;
  int32_t count = 0;
  bool empty() const { return !data || count <= 0; }
};
Decoded decode_base64(const CString &text, int32_t n);

// device_info.cpp
CC_METHOD(get_uptime);
CC_METHOD(get_totalmem);
CC_METHOD(get_freemem);
CC_METHOD(get_totaldisk);
CC_METHOD(get_freedisk);
CC_METHOD(get_cpuid);
CC_METHOD(get_uuid);
CC_METHOD(get_uuid2mac);
CC_METHOD(get_freecpu);

// encoding.cpp
CC_METHOD(base64_encode);
CC_METHOD(base64_decode);
CC_METHOD(base64_to_binfile);
CC_METHOD(binfile_to_base64);

// aes_pkcs7.cpp
CC_METHOD(aes128_pkcs7_encode);
CC_METHOD(aes128_pkcs7_decode);

// rsa.cpp
CC_METHOD(string_rsa_decrypt);
CC_METHOD(array_buffer_rsa_decrypt);

// aes_device.cpp
CC_METHOD(aes128_ecb_encrypt);
CC_METHOD(aes128_ecb_decrypt);
CC_METHOD(aes128_cbc_encrypt);
CC_METHOD(aes128_cbc_decrypt);

// process.cpp
CC_METHOD(system);
CC_METHOD(system_brief);
CC_METHOD(system_with_res);
CC_METHOD(system_blocked);
CC_METHOD(async_reboot);

// digest.cpp
CC_METHOD(calculate_bcc);
CC_METHOD(crc32);
CC_METHOD(md5_hash);
CC_METHOD(md5_hash_file);
CC_METHOD(hmac_md5_hash);
CC_METHOD(hmac_md5_hash_file);

}  // namespace cc
