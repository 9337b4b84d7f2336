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

// Judges the value a script method returned against what the device answered, and aborts the
// process on the first mismatch. A table ties each method name to a check, to the device operation
// whose Answer that check reads, and to flags; row_of finds the row and check_result runs it.
// Checks get the Answer through answer_of and report through violation, which never returns, so
// the code after a failed test may rely on that test. It removes the temporary directory itself
// because abort runs no destructors or exit handlers. The check for written files also reads the
// g_out state, which must describe the file before the judged call.
void violation(const char *method, const char *what) {
  std::fprintf(stderr, "\n*** commonClass.%s: %s\n", method, what);
  remove_tmp_dir();
  std::abort();
}

std::string g_tmp_dir;
std::string g_out_path;
// Kept apart from the content, because a missing file and an empty one both read as zero bytes.
bool g_out_existed = false;
std::vector<uint8_t> g_out_before;

// Clears the content first, so a file that cannot be opened gives false and an empty vector, not
// leftovers of an earlier read.
bool read_out_file(std::vector<uint8_t> &content) {
  content.clear();
  FILE *f = std::fopen(g_out_path.c_str(), "rb");
  if (!f) return false;
  // An int, not a byte: EOF has to stay distinct from the byte 0xFF, or reading would stop there.
  int c;
  while ((c = std::fgetc(f)) != EOF) content.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return true;
}

// The file goes first, since rmdir removes only an empty directory. Results are ignored, so a file
// that was never written does no harm.
void remove_tmp_dir() {
  ::unlink(g_out_path.c_str());
  ::rmdir(g_tmp_dir.c_str());
}

namespace {

bool array_buffer_bytes(JSContext *ctx, JSValueConst v, std::vector<uint8_t> &out) {
  size_t size = 0;
  uint8_t *p = JS_GetArrayBuffer(ctx, &size, v);
  if (!p) {
    // The failed lookup leaves an exception pending in the context; taking and freeing it keeps it
    // from surfacing in later engine calls.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return false;
  }
  out.assign(p, p + size);
  return true;
}

// Strict on purpose: each element must be an integer from 0 to 255, so 256, -1, a string or a hole
// fails the whole array. After false, out may hold the elements before the bad one.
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
    // The property read returned an owned reference, so it is released here, ahead of the early
    // return below.
    JS_FreeValue(ctx, e);
    if (!is_int || b < 0 || b > 255) return false;
    out.push_back(static_cast<uint8_t>(b));
  }
  return true;
}

// The engine holds numbers as an integer or as a double, and either form is accepted. Nothing is
// converted, so the string "0" or false does not pass for 0.
bool number_is(JSValueConst v, double expected) {
  if (JS_VALUE_GET_TAG(v) == JS_TAG_INT) return JS_VALUE_GET_INT(v) == expected;
  if (JS_VALUE_GET_TAG(v) == JS_TAG_FLOAT64) return JS_VALUE_GET_FLOAT64(v) == expected;
  return false;
}

// Clamps n to the size: 5 bytes with n = 9 give all 5. Callers must rule out a negative count
// first, since its cast to size_t would be huge and select everything.
std::vector<uint8_t> prefix(const std::vector<uint8_t> &v, size_t n) {
  return std::vector<uint8_t>(v.begin(),
                              v.begin() + static_cast<std::ptrdiff_t>(n < v.size() ? n : v.size()));
}

// Bounded by both n and the vector, so no terminating zero is needed: {65, 66, 0, 67} with n = 4
// gives 2.
size_t strnlen_of(const std::vector<uint8_t> &v, size_t n) {
  size_t k = 0;
  while (k < n && k < v.size() && v[k] != 0) k++;
  return k;
}

// Whether the bytes hold a NUL: a text the device left ends inside its buffer.
bool has_nul(const std::vector<uint8_t> &v) { return strnlen_of(v, v.size()) < v.size(); }

// A count the device reported that lies within the buffer concerned.
bool within(int64_t count, int64_t size) { return count >= 0 && count <= size; }

// Counts UTF-16 units, not bytes. Valid UTF-8 never decodes to more units than it has bytes, so a
// buffer size in bytes is still an upper limit for it.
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
  // A negative size means it is unknown, which leaves only the multiple-of-16 rule. Padding always
  // adds at least one byte: 15 bytes of data give 16, but 16 give 32.
  if (c.measured.data >= 0) {
    // A whole key enciphers the data and its padding; a short one nothing.
    const size_t whole = (static_cast<size_t>(c.measured.data) / 16 + 1) * 16;
    const bool short_key = c.measured.key >= 0 && c.measured.key < 16;
    const bool whole_key = c.measured.key >= 16;
    // The last clause covers a key of unknown size: the result may then be empty or full length,
    // but nothing between.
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
  // Without an Answer there is nothing to compare with, and any result passes.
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
  // Unlike text_in_buffer, a text as long as the size passes. A size of 0 allows only an empty
  // string.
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
  // The cast to unsigned comes before the mask, so a negative answer has a defined result: -1
  // becomes 65535.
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
  // Tested before the cast to size_t below. Both 0 and 1024 are valid counts, and 0 must give an
  // empty ArrayBuffer, not null.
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

// The plaintext of what the method handed over: a text the device decoded
// from Base64 first, or a buffer's bytes as hex text (two digits each). Text
// that did not decode, or more hex text than its buffer holds: nothing is
// decrypted and the method fails.
void decrypted(const Call &c, const char *op) {
  const Answer *d = answer_of("base64_decode");
  if (d && !decoded(*d)) {
    if (!JS_IsNull(c.result))
      violation(c.method, "answered a plaintext for text that did not decode");
    if (answer_of(op)) violation(c.method, "decrypted nothing decoded");
    return;
  }
  const Answer *hex = answer_of("strops_char2hexchar");
  if (hex && c.measured.data >= 0 && hex->given != 2 * c.measured.data)
    violation(c.method, "did not hand over the bytes the buffer holds (two hex digits each)");
  if (hex && hex->ret > hex->given) {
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
  // Only CBC ties the length to the size given to the device; for ECB the loop below judges
  // whatever length came back.
  if (cbc && static_cast<int64_t>(got.size()) != a->given)
    violation(c.method, "length is not the data's");
  if (cbc && a->bytes.size() != got.size()) return;  // too long to have been copied
  for (size_t i = 0; i < got.size(); i++) {
    // If the device wrote 16 bytes and the result has 32, elements 16 to 31 must be 0.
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

// A check and what it needs of a call besides the device's answers.
struct Check {
  void (*fn)(const Call &call, const char *op);
  // kMeasuresData, kMeasuresKey: the check reads those bytes (measured where
  // the method takes an ArrayBuffer there); kWritesFile.
  uint8_t uses = 0;
};

// Checks of a method's result from the answer of the device operation it
// calls last (the method list's device_ops), for every method calling it.
// A method that answers a Number from a device operation no row names passes
// the answer through.
struct OpCheck {
  const char *op;
  Check check;
};

constexpr OpCheck kOpChecks[] = {
    {"sysinfo_get_chip_id", {text_in_buffer}},
    {"sysinfo_get_uuid", {text_in_buffer}},
    {"sysinfo_get_uuid2mac", {text_in_buffer}},
    {"base64_encode", {encoded_text}},
    {"base64_decode", {decoded_bytes}},
    {"rsa_decrypt", {decrypted, kMeasuresData}},
    {"aes128_ecb_encrypt", {ecb}},
    {"aes128_ecb_decrypt", {ecb}},
    {"aes128_cbc_encrypt_buffer", {cbc}},
    {"aes128_cbc_decrypt_buffer", {cbc}},
    {"system_with_res", {command_output}},
    {"calculate_bcc", {bcc}},
    {"md5_hash", {digest}},
    {"md5_hash_file", {file_digest}},
    {"hmac_md5_hash", {hmac_bytes}},
    {"hmac_md5_hash_file", {file_digest}},
    {"binfile_2base64", {file_text}},
};

// The methods whose check the list cannot give: those that ask no device,
// and the one that writes the file its first argument names.
struct NamedCheck {
  const char *name;
  Check check;
};

constexpr NamedCheck kNamedChecks[] = {
    {"aes128Pkcs7PaddingEncode", {whole_blocks, kMeasuresData | kMeasuresKey}},
    {"aes128Pkcs7PaddingDecode", {array_buffer}},
    {"crc32", {answers_zero}},
    {"base64_2binfile", {written_file, kWritesFile}},
};

// The device operation a method calls last; empty when it calls none.
std::string last_op(const std::string &device_ops) {
  const size_t end = device_ops.find_last_not_of(' ');
  if (end == std::string::npos) return "";
  const size_t space = device_ops.find_last_of(' ', end);
  const size_t from = space == std::string::npos ? 0 : space + 1;
  return device_ops.substr(from, end + 1 - from);
}

// A method's row from its entry in the method list; check is null when no
// check applies to it.
MethodRow row_from_list(const method_list::Method &m) {
  const std::string op = last_op(m.device_ops);
  const Check *check = nullptr;
  for (const NamedCheck &named : kNamedChecks)
    if (std::string(named.name) == m.name) check = &named.check;
  for (const OpCheck &by_op : kOpChecks)
    if (!check && !op.empty() && op == by_op.op) check = &by_op.check;
  static constexpr Check kPassesAnswer{passes_answer};
  if (!check && !op.empty() && std::string(m.results) == "Number") check = &kPassesAnswer;

  MethodRow row{m.name, nullptr, op, 0};
  if (!check) return row;
  row.check = check->fn;
  row.uses = check->uses & kWritesFile;
  if (!op.empty()) row.uses |= kDeviceAnswers;
  const std::string args = m.args;
  if ((check->uses & kMeasuresData) && args.size() > 0 && args[0] == 'A') row.uses |= kMeasuresData;
  if ((check->uses & kMeasuresKey) && args.size() > 1 && args[1] == 'A') row.uses |= kMeasuresKey;
  return row;
}

const std::vector<MethodRow> &rows() {
  static const std::vector<MethodRow> all = [] {
    std::vector<MethodRow> out;
    for (const method_list::Method &m : method_list::kMethods) out.push_back(row_from_list(m));
    return out;
  }();
  return all;
}

}  // namespace

const MethodRow *row_of(const char *name) {
  for (const MethodRow &row : rows())
    if (row.name == std::string(name)) return row.check ? &row : nullptr;
  return nullptr;
}

std::string rows_match_module() {
  std::string problems =
      method_list::rows_known(kNamedChecks, [](const NamedCheck &c) { return c.name; });
  for (const MethodRow &row : rows())
    if (!row.check)
      problems += std::string(" no check for ") + row.name +
                  " (a row in kOpChecks for the device operation it calls last, or in "
                  "kNamedChecks, tests/fuzz/result_check.cpp);";
  for (const OpCheck &by_op : kOpChecks) {
    size_t callers = 0, rows_for_op = 0;
    for (const method_list::Method &m : method_list::kMethods)
      callers += last_op(m.device_ops) == by_op.op;
    for (const OpCheck &other : kOpChecks) rows_for_op += std::string(other.op) == by_op.op;
    if (callers == 0)
      problems += std::string(" a check for ") + by_op.op + ", which no method calls last;";
    if (rows_for_op > 1) problems += std::string(" two checks for ") + by_op.op + ";";
  }
  return problems;
}

void check_result(const MethodRow &row, const Call &call, bool device_alone) {
  if ((row.uses & kDeviceAnswers) && !device_alone) return;
  row.check(call, row.op.c_str());
}

}  // namespace fuzz
