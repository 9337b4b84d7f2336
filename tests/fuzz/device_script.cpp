// The device script of methods_fuzz (device_script.hpp).
#include "device_script.hpp"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "fake_device.hpp"
#include "result_check.hpp"

namespace fuzz {

// Turns four input bytes and a text into the fake device's behaviour for one call, and logs what
// the device then answers. script_device decodes them into g_dev, resets the fake and, if the
// script is active, installs a handler per operation. The handlers read g_dev when they are
// called: they fill the module's buffers or hand out new ones, pick a return value that need not
// match those bytes, and append both to g_answers. The result checks look answers up there by
// operation name. Nothing here empties g_answers, so the caller must do it between calls.
DeviceScript g_dev;
std::vector<Answer> g_answers;

namespace {

using fake::Op;

// Selectors outside 0xf0 to 0xf5 index this table modulo its 20 entries: selector 25 gives entry
// 5, which is 17. Adding or moving an entry changes what existing inputs answer.
const int32_t kAnswers[] = {0,         -1,         1,          -2,   16,   17,    15,
                            255,       1023,       1024,       1025, 4096, 65536, INT32_MAX,
                            INT32_MIN, 0x7fffffef, 0x7ffffff0, -16,  100,  32};
constexpr size_t kAnswerCount = sizeof kAnswers / sizeof kAnswers[0];
// Indexed modulo one more than the entry count; the extra value stands for the device text's own
// length (see script_device).
const uint32_t kNewLengths[] = {0, 1, 2, 15, 16, 17, 31, 32, 255, 256, 1024, 1025, 4096, 65536};
constexpr size_t kNewLengthCount = sizeof kNewLengths / sizeof kNewLengths[0];

// Sizes arrive as 64-bit values because an unsigned 32-bit length, or INT32_MAX plus one, does not
// fit the return type. The latter comes back as INT32_MAX instead of wrapping to a negative
// answer.
int32_t clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The operation's answer; some selectors answer relative to the size given
// or to the allocation of the buffer handed out (held; the size given when
// there is none).
int32_t answer(int64_t given, int64_t held = -1) {
  // Operations without a size pass -1 for given and leave held at -1, so for them selectors 0xf0
  // and 0xf4 answer -1, while 0xf1 and 0xf5 answer 0.
  if (held < 0) held = given;
  switch (g_dev.answer_sel) {
    case 0xf0:
      return clamp32(given);
    case 0xf1:
      return clamp32(given + 1);
    case 0xf2:
      return clamp32(given - 1);
    case 0xf3:
      return static_cast<int32_t>(g_dev.new_len);
    case 0xf4:
      return clamp32(held);
    case 0xf5:
      return clamp32(held + 1);
    default:
      return kAnswers[g_dev.answer_sel % kAnswerCount];
  }
}

// Hands ret back unchanged so that a handler can log and return in one statement. The operation is
// stored by name, which is what answer_of compares.
int32_t record(fake::Op op, int32_t ret, int64_t given = -1, bool buffer = false,
               std::vector<uint8_t> bytes = {}, int64_t held = -1) {
  g_answers.push_back(Answer{fake::name_of(op), ret, buffer, given, held, std::move(bytes)});
  return ret;
}

// The bytes a new buffer's allocation holds, as the module measures it (with
// AddressSanitizer, which the fuzz targets always use: exactly those asked for).
int64_t held_by(const void *p) {
  return p ? static_cast<int64_t>(malloc_usable_size(const_cast<void *>(p))) : -1;
}

// Garbage into a buffer the module handed over: exactly n bytes, never more.
void scribble(void *p, int64_t n) {
  // Sizes come from the module, so zero and negative ones must write nothing; a negative one cast
  // to size_t for memset would be huge.
  if (!g_dev.write || !p || n <= 0) return;
  uint8_t *b = static_cast<uint8_t *>(p);
  const std::string &t = g_dev.text;
  if (g_dev.from_text && !t.empty()) {
    // Repeats the text and cuts the last copy to fit: a text of 5 bytes fills 12 bytes as 5, 5 and
    // 2.
    for (int64_t i = 0; i < n;) {
      size_t k = static_cast<size_t>(n - i) < t.size() ? static_cast<size_t>(n - i) : t.size();
      std::memcpy(b + i, t.data(), k);
      i += static_cast<int64_t>(k);
    }
  } else {
    std::memset(b, g_dev.fill, static_cast<size_t>(n));
  }
}

// The log needs its own copy, since the module may change or free the buffer before the result is
// checked.
std::vector<uint8_t> copy_of(const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return std::vector<uint8_t>(b, b + n);
}

// Content of a new binary buffer: new_len bytes, zeros allowed.
std::vector<uint8_t> new_content() {
  // The fill byte stays only when the text is not used or is empty; otherwise the text repeats, so
  // "abc" with new_len 5 gives "abcab".
  std::vector<uint8_t> v(g_dev.new_len, g_dev.fill);
  const std::string &t = g_dev.text;
  if (g_dev.from_text && !t.empty())
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint8_t>(t[i % t.size()]);
  return v;
}

// Content of a new NUL-terminated text (without the NUL).
std::vector<uint8_t> text_content() {
  // Replacing inner NULs keeps the length that a C string reader sees equal to the text's size.
  // With keep_nuls such a reader stops at the first NUL, earlier than the allocation ends.
  std::vector<uint8_t> v(g_dev.text.begin(), g_dev.text.end());
  if (!g_dev.keep_nuls)
    for (uint8_t &c : v)
      if (c == 0) c = 'A';
  return v;
}

// A malloc'ed copy of text, exactly its size: NUL-terminated unless the
// device leaves texts without their NUL.
char *new_text(const std::vector<uint8_t> &text) {
  // With no_nul the allocation ends at the last text byte, so a reader that searches for the
  // terminator runs past it.
  std::vector<uint8_t> z(text);
  if (!g_dev.no_nul) z.push_back(0);
  return reinterpret_cast<char *>(fake::new_bytes(z));
}

void install_device() {
  fake::Device &d = fake::device();
  // The returned handler outlives this factory call, so it must capture op by value.
  auto counter = [](Op op) { return [op]() { return record(op, answer(-1)); }; };
  auto by_path = [](Op op) { return [op](const char *) { return record(op, answer(-1)); }; };
  d.sysinfo_get_uptime = counter(Op::sysinfo_get_uptime);
  d.sysinfo_get_totalmem = counter(Op::sysinfo_get_totalmem);
  d.sysinfo_get_freemem = counter(Op::sysinfo_get_freemem);
  d.sysinfo_get_freecpu = counter(Op::sysinfo_get_freecpu);
  d.sysinfo_get_totaldisk = by_path(Op::sysinfo_get_totaldisk);
  d.sysinfo_get_freedisk = by_path(Op::sysinfo_get_freedisk);
  d.system = by_path(Op::system);
  d.system_brief = by_path(Op::system_brief);
  d.system_blocked = by_path(Op::system_blocked);
  // The buffer is filled before it is copied, so the log holds what the module will see. The
  // answer is chosen independently and can be negative or larger than size.
  d.sysinfo_get_chip_id = [](char *buf, int32_t size) {
    scribble(buf, size);
    return record(Op::sysinfo_get_chip_id, answer(size), size, false, copy_of(buf, size));
  };
  d.sysinfo_get_uuid = [](char *buf, uint32_t size) {
    scribble(buf, size);
    return record(Op::sysinfo_get_uuid, answer(size), size, false, copy_of(buf, size));
  };
  d.sysinfo_get_uuid2mac = [](char *buf, uint32_t size) {
    scribble(buf, size);
    return record(Op::sysinfo_get_uuid2mac, answer(size), size, false, copy_of(buf, size));
  };
  d.system_with_res = [](const char *, char *out, int32_t size) {
    scribble(out, size);
    return record(Op::system_with_res, answer(size), size);
  };
  d.async_reboot = [](int32_t seconds) { return record(Op::async_reboot, answer(seconds)); };

  // This operation returns only a pointer, so the answer selector has no effect and 0 is logged.
  // The buffer flag tells a NULL result from a text handed out.
  d.base64_encode = [](const char *, int32_t len) -> char * {
    if (g_dev.null_buffers) {
      record(Op::base64_encode, 0, len);
      return nullptr;
    }
    std::vector<uint8_t> text = text_content();
    char *out = new_text(text);
    const int64_t held = held_by(out);
    record(Op::base64_encode, 0, len, true, copy_of(out, static_cast<size_t>(held)), held);
    return out;
  };
  d.base64_decode = [](const char *, int32_t len, int32_t *out_len) -> unsigned char * {
    if (g_dev.null_buffers) {
      int32_t count = answer(len);
      // Covers a failure that still reports a count: the module gets NULL together with a length
      // that may be positive.
      if (g_dev.out_on_failure && out_len) *out_len = count;
      record(Op::base64_decode, count, len);
      return nullptr;
    }
    // Any count: smaller, zero, negative, or beyond the buffer handed out.
    std::vector<uint8_t> buf = new_content();
    if (!g_dev.no_trailing_zero) buf.push_back(0);
    unsigned char *out = fake::new_bytes(buf);
    const int64_t held = held_by(out);
    // Passing held lets the selectors aim at the allocation's edge. With new_len 16 and the extra
    // zero byte, held is 17: selector 0xf4 answers 17 and 0xf5 answers 18, one beyond the buffer.
    int32_t count = answer(len, held);
    if (out_len) *out_len = count;
    record(Op::base64_decode, count, len, true, copy_of(out, static_cast<size_t>(held)), held);
    return out;
  };
  d.binfile_2base64 = [](const char *, char **out) {
    std::vector<uint8_t> text = text_content();
    char *handed = new_text(text);
    const int64_t held = held_by(handed);
    int32_t ret = answer(-1, held);
    // The sign of the answer decides which flag counts. A failure sets the out pointer only with
    // out_on_failure; a success sets it unless null_buffers is on, so a success without a buffer
    // is possible too.
    bool hand_out = ret < 0 ? g_dev.out_on_failure : !g_dev.null_buffers;
    // Must be copied before the branch below, which may free the buffer.
    std::vector<uint8_t> shown = copy_of(handed, static_cast<size_t>(held));
    if (hand_out && out)
      *out = handed;
    else
      std::free(handed);
    return record(Op::binfile_2base64, ret, -1, hand_out, std::move(shown), held);
  };

  d.calculate_bcc = [](int32_t, const unsigned char *, int32_t len) {
    return record(Op::calculate_bcc, answer(len), len);
  };
  d.md5_hash = [](const unsigned char *, int32_t len, unsigned char *digest) {
    scribble(digest, 16);
    return record(Op::md5_hash, answer(len), len, false, copy_of(digest, 16));
  };
  d.md5_hash_file = [](const char *, unsigned char *digest) {
    scribble(digest, 16);
    // The module's buffer is 17 bytes: the answer explores counts beyond it.
    return record(Op::md5_hash_file, answer(17), 17, false, copy_of(digest, 16));
  };
  // Fills and logs 1024 bytes whatever the input lengths, so the module's output buffer must be at
  // least that large.
  d.hmac_md5_hash = [](const char *, int32_t, const char *, int32_t, unsigned char *out) {
    scribble(out, 1024);
    return record(Op::hmac_md5_hash, answer(1024), 1024, false, copy_of(out, 1024));
  };
  d.hmac_md5_hash_file = [](const char *, const unsigned char *, int32_t, unsigned char *digest) {
    scribble(digest, 16);
    return record(Op::hmac_md5_hash_file, answer(17), 17, false, copy_of(digest, 16));
  };

  d.rsa_decrypt = [](const unsigned char *, int32_t len, const unsigned char *, int32_t,
                     unsigned char **out_plain) {
    // Any count, beyond the plaintext handed out too.
    std::vector<uint8_t> plain = new_content();
    unsigned char *handed = fake::new_bytes(plain);
    const int64_t held = held_by(handed);
    int32_t ret = answer(len, held);
    bool hand_out = ret < 0 ? g_dev.out_on_failure : !g_dev.null_buffers;
    std::vector<uint8_t> shown;
    // A failed decryption logs no bytes, even when out_on_failure hands the buffer out: there is
    // then no plaintext that a result may show.
    if (ret >= 0) shown = copy_of(handed, static_cast<size_t>(held));
    if (hand_out && out_plain)
      *out_plain = handed;
    else
      std::free(handed);
    return record(Op::rsa_decrypt, ret, len, hand_out, std::move(shown), held);
  };
  d.strops_char2hexchar = [](const unsigned char *data, int32_t len, char *out, int32_t out_size) {
    if (g_dev.write) {
      // Without the write flag this operation gives true hex digits, if they fit. The product is
      // taken in 64 bits so that a large len cannot overflow. Three bytes need 6 characters, 0x3f
      // becomes "3f", and no NUL is added.
      scribble(out, out_size);
    } else if (len >= 0 && out_size >= 2 * static_cast<int64_t>(len)) {
      static const char kHex[] = "0123456789abcdef";
      for (int32_t i = 0; i < len; i++) {
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 15];
      }
    }
    return record(Op::strops_char2hexchar, answer(out_size), out_size);
  };

  auto ecb = [](Op op) {
    return [op](const unsigned char *, const unsigned char *, unsigned char *out) {
      scribble(out, 16);
      return record(op, answer(16), 16, false, copy_of(out, 16));
    };
  };
  d.aes128_ecb_encrypt = ecb(Op::aes128_ecb_encrypt);
  d.aes128_ecb_decrypt = ecb(Op::aes128_ecb_decrypt);
  auto cbc = [](Op op) {
    return [op](unsigned char *out, const unsigned char *, uint32_t len, const unsigned char *,
                const unsigned char *) {
      scribble(out, len);
      std::vector<uint8_t> shown;
      // Limits the cost of the log only: a longer output is still written in full, and its size is
      // logged in given, but bytes stays empty.
      if (len <= 65536) shown = copy_of(out, len);
      return record(op, answer(len), len, false, std::move(shown));
    };
  };
  d.aes128_cbc_encrypt_buffer = cbc(Op::aes128_cbc_encrypt_buffer);
  d.aes128_cbc_decrypt_buffer = cbc(Op::aes128_cbc_decrypt_buffer);

  // An operation left to the fake's defaults would answer what the input
  // did not choose, and the result checks would not see its answer.
#define QELT_OPERATION(name) \
  if (!d.name) violation("<device script>", "has no handler for the operation " #name);
#include "operations.def"
#undef QELT_OPERATION
}

bool is_operation(const char *op) {
  // Built from the same list as the handlers and fake::Op, so a new operation is known here
  // without an edit.
  static const char *const kNames[] = {
#define QELT_OPERATION(name) #name,
#include "operations.def"
#undef QELT_OPERATION
  };
  for (const char *name : kNames)
    if (std::strcmp(op, name) == 0) return true;
  return false;
}

}  // namespace

// Reads four bytes in a fixed order, even for an inactive script, so the bytes after them keep
// their meaning. An exhausted input reads as zeros, which leaves the script inactive and the fake
// at its defaults.
void script_device(Input &in, const std::string &text) {
  uint8_t flags = in.u8();
  g_dev = DeviceScript{};
  g_dev.active = flags & 0x01;
  g_dev.write = flags & 0x02;
  g_dev.from_text = flags & 0x04;
  g_dev.null_buffers = flags & 0x08;
  g_dev.out_on_failure = flags & 0x10;
  g_dev.no_trailing_zero = flags & 0x20;
  g_dev.keep_nuls = flags & 0x40;
  g_dev.no_nul = flags & 0x80;
  g_dev.answer_sel = in.u8();
  uint8_t len_sel = in.u8();
  // There are 14 table lengths, hence modulo 15: selector 20 gives index 5, a length of 17, and
  // selector 14 gives the text's size.
  g_dev.new_len = len_sel % (kNewLengthCount + 1) == kNewLengthCount
                      ? static_cast<uint32_t>(text.size())
                      : kNewLengths[len_sel % (kNewLengthCount + 1)];
  g_dev.fill = in.u8();
  g_dev.text = text;
  // Must come before install_device, since it clears the handlers as well as the call log. It also
  // removes the previous call's handlers when this script is inactive.
  fake::reset();
  if (g_dev.active) install_device();
}

const Answer *answer_of(const char *op) {
  // A misspelt name would find no answer, and the check reading it would
  // pass without checking anything.
  if (!is_operation(op)) {
    const std::string what = std::string("asks for the answer of ") + op +
                             ", which is not a device operation (device/operations.def)";
    violation("<result checker>", what.c_str());
  }
  // If an operation ran more than once, later answers are not seen. The pointer refers into
  // g_answers, so it is valid only until the next answer is recorded or the log is cleared.
  for (const Answer &a : g_answers)
    if (a.op == op) return &a;
  return nullptr;
}

std::string describe_device() {
  if (!g_dev.active) return "fake defaults";
  // With every flag set the text takes about 150 characters. Longer wording would be cut off by
  // snprintf, not written past the end.
  char buf[192];
  std::snprintf(
      buf, sizeof buf, "%s%s%s%s%s%s%sanswer selector %u, new buffers %u bytes, fill %u",
      g_dev.write ? "writes, " : "", g_dev.from_text ? "from text, " : "",
      g_dev.null_buffers ? "NULL buffers, " : "", g_dev.out_on_failure ? "out on failure, " : "",
      g_dev.no_trailing_zero ? "no trailing zero, " : "", g_dev.keep_nuls ? "keeps NULs, " : "",
      g_dev.no_nul ? "texts without NUL, " : "", g_dev.answer_sel, g_dev.new_len, g_dev.fill);
  return buf;
}

}  // namespace fuzz
