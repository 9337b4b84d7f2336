// The result checker of methods_fuzz (result_check.hpp).
#include "result_check.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "device_script.hpp"
#include "method_list.hpp"
#include "module/engine_shim.hpp"

namespace fuzz {

void violation(const char *method, const char *what) {
  std::fprintf(stderr, "\n*** commonClass.%s: %s\n", method, what);
  remove_tmp_dir();
  std::abort();
}

std::string g_tmp_dir;
std::string g_out_path;
bool g_out_existed = false;
std::vector<uint8_t> g_out_before;

bool read_out_file(std::vector<uint8_t> &content) {
  content.clear();
  FILE *f = std::fopen(g_out_path.c_str(), "rb");
  if (!f) return false;
  int c;
  while ((c = std::fgetc(f)) != EOF) content.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return true;
}

void remove_tmp_dir() {
  ::unlink(g_out_path.c_str());
  ::rmdir(g_tmp_dir.c_str());
}

namespace {

bool array_buffer_bytes(JSContext *ctx, JSValueConst v, std::vector<uint8_t> &out) {
  size_t size = 0;
  uint8_t *p = JS_GetArrayBuffer(ctx, &size, v);
  if (!p) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return false;
  }
  out.assign(p, p + size);
  return true;
}

bool array_bytes(JSContext *ctx, JSValueConst v, std::vector<uint8_t> &out) {
  if (cc::engine::is_array(ctx, v) != 1) return false;
  JSValue n = JS_GetPropertyStr(ctx, v, "length");
  uint32_t len = 0;
  JS_ToUint32(ctx, &len, n);
  JS_FreeValue(ctx, n);
  out.clear();
  for (uint32_t i = 0; i < len; i++) {
    JSValue e = JS_GetPropertyUint32(ctx, v, i);
    int32_t b = -1;
    bool is_int = JS_VALUE_GET_TAG(e) == JS_TAG_INT;
    if (is_int) b = JS_VALUE_GET_INT(e);
    JS_FreeValue(ctx, e);
    if (!is_int || b < 0 || b > 255) return false;
    out.push_back(static_cast<uint8_t>(b));
  }
  return true;
}

bool number_is(JSValueConst v, double expected) {
  if (JS_VALUE_GET_TAG(v) == JS_TAG_INT) return JS_VALUE_GET_INT(v) == expected;
  if (JS_VALUE_GET_TAG(v) == JS_TAG_FLOAT64) return JS_VALUE_GET_FLOAT64(v) == expected;
  return false;
}

std::vector<uint8_t> prefix(const std::vector<uint8_t> &v, size_t n) {
  return std::vector<uint8_t>(v.begin(),
                              v.begin() + static_cast<std::ptrdiff_t>(n < v.size() ? n : v.size()));
}

size_t strnlen_of(const std::vector<uint8_t> &v, size_t n) {
  size_t k = 0;
  while (k < n && k < v.size() && v[k] != 0) k++;
  return k;
}

// Whether the bytes hold a NUL: a text the device left ends inside its buffer.
bool has_nul(const std::vector<uint8_t> &v) { return strnlen_of(v, v.size()) < v.size(); }

// A count the device reported that lies within the buffer concerned.
bool within(int64_t count, int64_t size) { return count >= 0 && count <= size; }

int64_t js_string_length(JSContext *ctx, JSValueConst v) {
  JSValue n = JS_GetPropertyStr(ctx, v, "length");
  int64_t len = -1;
  JS_ToInt64(ctx, &len, n);
  JS_FreeValue(ctx, n);
  return len;
}

// ---- Checks that hold whatever the device answers ----

void answers_zero(const Call &c, const char *) {
  if (!number_is(c.result, 0)) violation(c.method, "did not answer 0");
}

void whole_blocks(const Call &c, const char *) {
  std::vector<uint8_t> got;
  if (!array_buffer_bytes(c.ctx, c.result, got) || got.size() % 16 != 0)
    violation(c.method, "did not answer an ArrayBuffer of whole blocks");
  if (c.measured.data >= 0) {
    // A whole key enciphers the data and its padding; a short one nothing.
    const size_t whole = (static_cast<size_t>(c.measured.data) / 16 + 1) * 16;
    const bool short_key = c.measured.key >= 0 && c.measured.key < 16;
    const bool whole_key = c.measured.key >= 16;
    if ((whole_key && got.size() != whole) || (short_key && !got.empty()) ||
        (!got.empty() && got.size() != whole))
      violation(c.method, "did not encipher exactly the bytes the data holds");
  }
}

void array_buffer(const Call &c, const char *) {
  std::vector<uint8_t> got;
  if (!array_buffer_bytes(c.ctx, c.result, got))
    violation(c.method, "did not answer an ArrayBuffer");
}

// ---- Checks of what the device's answers determine ----

void passes_answer(const Call &c, const char *op) {
  const Answer *a = answer_of(op);
  if (a && !number_is(c.result, a->ret))
    violation(c.method, "did not pass the device's answer through");
}

// A text the device wrote into a buffer of the size the script asked for.
void text_in_buffer(const Call &c, const char *op) {
  const Answer *a = answer_of(op);
  if (!a) {
    if (!JS_IsNull(c.result)) violation(c.method, "answered text without asking the device");
    return;
  }
  if (a->given <= 0 || a->given > 4096)
    violation(c.method, "gave the device a buffer size outside 1..4096");
  // -1, a length the buffer cannot hold with its NUL, or no NUL in it: failures.
  const bool failed = a->ret == -1 || (a->ret >= 0 && a->ret >= a->given) || !has_nul(a->bytes);
  if (failed && !JS_IsNull(c.result))
    violation(c.method, "answered text for a failure (-1, a length or a text past the buffer)");
  if (!failed) {
    if (!JS_IsString(c.result)) violation(c.method, "did not answer a string");
    if (js_string_length(c.ctx, c.result) >= a->given)
      violation(c.method, "text longer than its buffer allows");
  }
}

void command_output(const Call &c, const char *op) {
  if (!JS_IsString(c.result)) violation(c.method, "did not answer a string");
  const Answer *a = answer_of(op);
  if (!a) {
    // A command with a NUL runs nothing.
    if (js_string_length(c.ctx, c.result) != 0)
      violation(c.method, "answered output without running anything");
    return;
  }
  if (a->given < 0 || a->given > (16 << 20))
    violation(c.method, "gave the device a size outside 0..16 MiB");
  if (js_string_length(c.ctx, c.result) > (a->given > 0 ? a->given : 0))
    violation(c.method, "text longer than the output buffer");
}

void encoded_text(const Call &c, const char *op) {
  std::vector<uint8_t> got;
  const Answer *a = answer_of(op);
  if (!a || !array_buffer_bytes(c.ctx, c.result, got)) violation(c.method, "no ArrayBuffer");
  // A text without its NUL inside its allocation gives nothing.
  std::vector<uint8_t> want;
  if (a->buffer && has_nul(a->bytes))
    want = prefix(a->bytes, strnlen_of(a->bytes, a->bytes.size()));
  if (got != want) violation(c.method, "result is not the device's text");
}

// The decoder handed out bytes and counted some of them, within the buffer.
bool decoded(const Answer &a) { return a.buffer && a.ret > 0 && a.ret <= a.held; }

void decoded_bytes(const Call &c, const char *op) {
  std::vector<uint8_t> got;
  const Answer *a = answer_of(op);
  if (!a || !array_buffer_bytes(c.ctx, c.result, got)) violation(c.method, "no ArrayBuffer");
  std::vector<uint8_t> want;
  if (decoded(*a)) want = prefix(a->bytes, strnlen_of(a->bytes, static_cast<size_t>(a->ret)));
  if (got != want) violation(c.method, "result is not the decoded bytes up to the first zero");
}

void file_text(const Call &c, const char *op) {
  const Answer *a = answer_of(op);
  if (!a) {
    // A path with a NUL is refused before the device is asked.
    if (!JS_IsNull(c.result)) violation(c.method, "answered text without asking the device");
    return;
  }
  // A length or a text that does not fit in the buffer is a failed read too.
  bool success = a->buffer && within(a->ret, a->held) && has_nul(a->bytes);
  if (!success && !JS_IsNull(c.result)) violation(c.method, "answered text for a failed read");
  if (success && !JS_IsString(c.result)) violation(c.method, "did not answer the text");
}

void bcc(const Call &c, const char *op) {
  const Answer *a = answer_of(op);
  if (a && !number_is(c.result, static_cast<uint32_t>(a->ret) & 0xffffu))
    violation(c.method, "not the low 16 bits of the device's BCC");
}

void digest(const Call &c, const char *op) {
  std::vector<uint8_t> got;
  const Answer *a = answer_of(op);
  if (a && (!array_bytes(c.ctx, c.result, got) || got != a->bytes))
    violation(c.method, "result is not the 16 digest bytes");
}

void file_digest(const Call &c, const char *op) {
  const Answer *a = answer_of(op);
  if (a && !within(a->ret, a->given)) {
    if (!JS_IsNull(c.result))
      violation(c.method, "answered a digest for a failed read or a count past the buffer");
    return;
  }
  digest(c, op);
}

void hmac_bytes(const Call &c, const char *op) {
  std::vector<uint8_t> got;
  const Answer *a = answer_of(op);
  if (!a) return;
  if (a->ret < 0 || a->ret > 1024) {
    if (!JS_IsNull(c.result))
      violation(c.method, "answered bytes for a failure or an impossible count");
    return;
  }
  if (!array_buffer_bytes(c.ctx, c.result, got) ||
      got != prefix(a->bytes, static_cast<size_t>(a->ret)))
    violation(c.method, "result is not the bytes the device wrote");
}

void plaintext(const Call &c, const char *op) {
  std::vector<uint8_t> got;
  const Answer *a = answer_of(op);
  if (!a) return;
  if (!a->buffer || !within(a->ret, a->held)) {
    if (!JS_IsNull(c.result))
      violation(c.method, "answered a plaintext for a failed decryption or a count past it");
    return;
  }
  if (!array_buffer_bytes(c.ctx, c.result, got) ||
      got != prefix(a->bytes, static_cast<size_t>(a->ret)))
    violation(c.method, "result is not the device's plaintext");
}

void plaintext_of_text(const Call &c, const char *op) {
  const Answer *d = answer_of("base64_decode");
  if (d && !decoded(*d)) {
    if (!JS_IsNull(c.result))
      violation(c.method, "answered a plaintext for text that did not decode");
    if (answer_of(op)) violation(c.method, "decrypted nothing decoded");
    return;
  }
  plaintext(c, op);
}

void plaintext_of_buffer(const Call &c, const char *op) {
  if (c.measured.data >= 0) {
    const Answer *hex = answer_of("strops_char2hexchar");
    if (hex && hex->given != 2 * c.measured.data)
      violation(c.method, "did not hand over the bytes the buffer holds (two hex digits each)");
  }
  const Answer *hex = answer_of("strops_char2hexchar");
  if (hex && hex->ret > hex->given) {
    // More hex text than its buffer holds: nothing is decrypted.
    if (!JS_IsNull(c.result))
      violation(c.method, "answered a plaintext for a hex text past its buffer");
    if (answer_of(op)) violation(c.method, "decrypted a hex text past its buffer");
    return;
  }
  plaintext(c, op);
}

// What the device wrote into the output, 0 elsewhere; a CBC result as long
// as the data.
void ciphered(const Call &c, const char *op, bool cbc) {
  std::vector<uint8_t> got;
  const Answer *a = answer_of(op);
  if (!a) return;
  if (!array_bytes(c.ctx, c.result, got)) violation(c.method, "did not answer an Array of bytes");
  if (cbc && static_cast<int64_t>(got.size()) != a->given)
    violation(c.method, "length is not the data's");
  if (cbc && a->bytes.size() != got.size()) return;  // too long to have been copied
  for (size_t i = 0; i < got.size(); i++) {
    uint8_t want = i < a->bytes.size() ? a->bytes[i] : 0;
    if (got[i] != want) violation(c.method, "result is not what the device wrote (0 elsewhere)");
  }
}

void ecb(const Call &c, const char *op) { ciphered(c, op, false); }
void cbc(const Call &c, const char *op) { ciphered(c, op, true); }

void written_file(const Call &c, const char *op) {
  const Answer *a = answer_of(op);
  if (!a) return;
  std::vector<uint8_t> content;
  const bool exists = read_out_file(content);
  if (!decoded(*a)) {
    if (!number_is(c.result, -1) || exists != g_out_existed || content != g_out_before)
      violation(c.method, "changed the file for text that did not decode");
    return;
  }
  if (!number_is(c.result, 0)) violation(c.method, "failed to write into a writable directory");
  if (content != prefix(a->bytes, static_cast<size_t>(a->ret)))
    violation(c.method, "the file does not hold exactly the decoded bytes");
}

constexpr uint8_t kDevice = kDeviceAnswers;

constexpr MethodRow kRows[] = {
    {"getUptime", passes_answer, "uptime", kDevice},
    {"getTotalmem", passes_answer, "totalmem", kDevice},
    {"getFreemem", passes_answer, "freemem", kDevice},
    {"getTotaldisk", passes_answer, "totaldisk", kDevice},
    {"getFreedisk", passes_answer, "freedisk", kDevice},
    {"getCpuid", text_in_buffer, "chip_id", kDevice},
    {"getUuid", text_in_buffer, "uuid", kDevice},
    {"getUuid2mac", text_in_buffer, "uuid2mac", kDevice},
    {"getFreecpu", passes_answer, "freecpu", kDevice},
    {"base64Encode", encoded_text, "base64_encode", kDevice},
    {"base64Decode", decoded_bytes, "base64_decode", kDevice},
    {"aes128Pkcs7PaddingEncode", whole_blocks, nullptr, kMeasuresData | kMeasuresKey},
    {"aes128Pkcs7PaddingDecode", array_buffer, nullptr, 0},
    {"stringRsaDecrypt", plaintext_of_text, "rsa_decrypt", kDevice},
    {"arrayBufferRsaDecrypt", plaintext_of_buffer, "rsa_decrypt", kDevice | kMeasuresData},
    {"aes128EcbEncrypt", ecb, "aes128_ecb_encrypt", kDevice},
    {"aes128EcbDecrypt", ecb, "aes128_ecb_decrypt", kDevice},
    {"aes128CbcEncrypt", cbc, "aes128_cbc_encrypt_buffer", kDevice},
    {"aes128CbcDecrypt", cbc, "aes128_cbc_decrypt_buffer", kDevice},
    {"system", passes_answer, "system", kDevice},
    {"systemBrief", passes_answer, "system_brief", kDevice},
    {"systemWithRes", command_output, "system_with_res", kDevice},
    {"systemBlocked", passes_answer, "system_blocked", kDevice},
    {"asyncReboot", passes_answer, "async_reboot", kDevice},
    {"calculateBcc", bcc, "calculate_bcc", kDevice},
    {"crc32", answers_zero, nullptr, 0},
    {"md5Hash", digest, "md5_hash", kDevice},
    {"md5HashFile", file_digest, "md5_hash_file", kDevice},
    {"hmacMd5Hash", hmac_bytes, "hmac_md5_hash", kDevice},
    {"hmacMd5HashFile", file_digest, "hmac_md5_hash_file", kDevice},
    {"base64_2binfile", written_file, "base64_decode", kDevice | kWritesFile},
    {"binfile_2base64", file_text, "binfile_2base64", kDevice},
};

}  // namespace

const MethodRow *row_of(const char *name) {
  for (const MethodRow &row : kRows)
    if (std::string(row.name) == name) return &row;
  return nullptr;
}

std::string rows_match_module() {
  return method_list::rows_match(kRows, [](const MethodRow &row) { return row.name; });
}

void check_result(const MethodRow &row, const Call &call, bool device_alone) {
  if ((row.uses & kDeviceAnswers) && !device_alone) return;
  row.check(call, row.op);
}

}  // namespace fuzz
