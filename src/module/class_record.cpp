// The method table and the class-binding record.
#include "module/class_record.hpp"

#include "methods/methods.hpp"

namespace {

// One plain C-function entry: writable, configurable, not enumerable,
// magic 0, generic calling form. Built without designated initialisers so
// that the table compiles as C++17.
constexpr JSCFunctionListEntry method(const char *name, uint8_t length, JSCFunction *fn) {
  // The initialiser is positional, so its order must follow the engine's own field order. The
  // inner braces fill the first member of each union, which is the function form with a generic
  // pointer; that is why this helper cannot describe getters, constants or handlers that take a
  // magic value.
  return JSCFunctionListEntry{name,
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE,
                              JS_DEF_CFUNC,
                              0,
                              {{length, JS_CFUNC_generic, {fn}}}};
}

// Scripts call the methods by these strings, so changing one breaks its callers even though the
// C++ name stays. The number is only the function's script-visible length and enforces nothing:
// systemWithRes says 2, yet a call may pass fewer, so handlers fetch arguments through arg with
// argc.
constexpr JSCFunctionListEntry kMethods[] = {
    method("getUptime", 0, cc::get_uptime),
    method("getTotalmem", 0, cc::get_totalmem),
    method("getFreemem", 0, cc::get_freemem),
    method("getTotaldisk", 1, cc::get_totaldisk),
    method("getFreedisk", 1, cc::get_freedisk),
    method("getCpuid", 1, cc::get_cpuid),
    method("getUuid", 1, cc::get_uuid),
    method("getUuid2mac", 1, cc::get_uuid2mac),
    method("getFreecpu", 0, cc::get_freecpu),
    method("base64Encode", 2, cc::base64_encode),
    method("base64Decode", 1, cc::base64_decode),
    method("aes128Pkcs7PaddingEncode", 2, cc::aes128_pkcs7_encode),
    method("aes128Pkcs7PaddingDecode", 2, cc::aes128_pkcs7_decode),
    method("stringRsaDecrypt", 2, cc::string_rsa_decrypt),
    method("arrayBufferRsaDecrypt", 2, cc::array_buffer_rsa_decrypt),
    method("aes128EcbEncrypt", 2, cc::aes128_ecb_encrypt),
    method("aes128EcbDecrypt", 2, cc::aes128_ecb_decrypt),
    method("aes128CbcEncrypt", 3, cc::aes128_cbc_encrypt),
    method("aes128CbcDecrypt", 3, cc::aes128_cbc_decrypt),
    method("system", 1, cc::system),
    method("systemBrief", 1, cc::system_brief),
    method("systemWithRes", 2, cc::system_with_res),
    method("systemBlocked", 1, cc::system_blocked),
    method("asyncReboot", 1, cc::async_reboot),
    method("calculateBcc", 1, cc::calculate_bcc),
    method("crc32", 1, cc::crc32),
    method("md5Hash", 1, cc::md5_hash),
    method("md5HashFile", 1, cc::md5_hash_file),
    method("hmacMd5Hash", 2, cc::hmac_md5_hash),
    method("hmacMd5HashFile", 2, cc::hmac_md5_hash_file),
    method("base64_2binfile", 2, cc::base64_to_binfile),
    method("binfile_2base64", 2, cc::binfile_to_base64),
};

}  // namespace

extern "C" {

// Not const, because registration writes the allocated id over the 0. The null class hooks include
// the finalizer, so native data attached to an instance would not be freed with it. The size
// counts bytes: divide by sizeof(JSCFunctionListEntry) to get the 32 entries.
CommonClassRecord commonClass = {
    0,
    {"commonClass", nullptr, nullptr, nullptr, nullptr},
    cc::construct,
    1,
    sizeof(kMethods),
    kMethods,
};

}  // extern "C"
