/*
 * Stands in for the qelt_ device functions: each one appends a Call with copies of its inputs to
 * the log of one shared Device, then returns what the test's handler computes, or a default answer
 * if no handler is set. Logging comes first, so the record shows the inputs as they were on entry,
 * whatever the handler does to the buffers. Log and handlers stay in place from one call to the
 * next until reset() replaces them. Tests read the log back through calls_of() and ops_called(),
 * and handlers can build heap results with new_text() and new_bytes().
 */
#include "fake_device.hpp"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <utility>

#include "commonclass/qelt_device.h"

namespace fake {

Device &device() {
  static Device d;
  return d;
}

// Assigns into the same object, so references from device() stay valid, while handlers and logged
// calls are dropped together. A reference to a single Call does not survive this.
void reset() { device() = Device{}; }

const char *name_of(Op op) {
  switch (op) {
// Each row of operations.def expands to one case, so a new operation gets its name here without an
// edit. The "?" below is reached only by a value that matches no row.
#define QELT_OPERATION(name) \
  case Op::name:             \
    return #name;
#include "operations.def"
#undef QELT_OPERATION
  }
  return "?";
}

std::ostream &operator<<(std::ostream &out, Op op) { return out << name_of(op); }

// Returns copies in call order, which stay usable after further calls or a reset().
std::vector<Call> calls_of(Op op) {
  std::vector<Call> out;
  for (const Call &c : device().calls)
    if (c.op == op) out.push_back(c);
  return out;
}

std::vector<Op> ops_called() {
  std::vector<Op> out;
  for (const Call &c : device().calls) out.push_back(c.op);
  return out;
}

// The extra byte holds the terminating zero. The memory comes from malloc, so whoever ends up
// owning it must release it with free, not delete.
char *new_text(const std::string &text) {
  char *p = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

unsigned char *new_bytes(const std::vector<uint8_t> &bytes) {
  // An empty vector still asks for one byte, because malloc(0) may return null and an empty result
  // could then be taken for a failed one.
  unsigned char *p = static_cast<unsigned char *>(std::malloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

}  // namespace fake

namespace {

using fake::Call;
using fake::device;
using fake::Op;

// Building a std::string from a null pointer is undefined, so null is logged as the visible text
// "<null>".
std::string text_of(const char *s) { return s ? std::string(s) : std::string("<null>"); }

// Copies exactly n bytes: a count larger than the buffer the module passed is
// an out-of-bounds read that AddressSanitizer reports.
std::vector<uint8_t> bytes_of(const void *p, int64_t n) {
  // Null, zero and negative counts all log as an empty vector; the count kept in ints tells them
  // apart. The 64-bit n takes both int32_t and uint32_t lengths unchanged, so a large unsigned
  // length does not turn negative here.
  if (!p || n <= 0) return {};
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return std::vector<uint8_t>(b, b + n);
}

// The reference points into the calls vector and may dangle after the next push_back. Callers
// therefore fill in the record before they run the handler, which could itself log another call.
Call &log(fake::Op op) {
  device().calls.push_back(Call{op, {}, {}, {}});
  return device().calls.back();
}

// The test's handler, or the default answer when none is set.
template <typename R, typename... P, typename... A>
R answer(const std::function<R(P...)> &handler, R fallback, A... args) {
  // Pointers are passed on as they came, so a handler writes straight into the module's buffers.
  // The fallback path writes no output at all. R is deduced from both handler and fallback, so the
  // two types must match exactly.
  return handler ? handler(args...) : fallback;
}

}  // namespace

extern "C" {

int32_t qelt_sysinfo_get_uptime(void) {
  log(Op::sysinfo_get_uptime);
  return answer(device().sysinfo_get_uptime, 0);
}
int32_t qelt_sysinfo_get_totalmem(void) {
  log(Op::sysinfo_get_totalmem);
  return answer(device().sysinfo_get_totalmem, 0);
}
int32_t qelt_sysinfo_get_freemem(void) {
  log(Op::sysinfo_get_freemem);
  return answer(device().sysinfo_get_freemem, 0);
}
int32_t qelt_sysinfo_get_freecpu(void) {
  log(Op::sysinfo_get_freecpu);
  return answer(device().sysinfo_get_freecpu, 0);
}
int32_t qelt_sysinfo_get_totaldisk(const char *path) {
  log(Op::sysinfo_get_totaldisk).texts = {text_of(path)};
  return answer(device().sysinfo_get_totaldisk, 0, path);
}
int32_t qelt_sysinfo_get_freedisk(const char *path) {
  log(Op::sysinfo_get_freedisk).texts = {text_of(path)};
  return answer(device().sysinfo_get_freedisk, 0, path);
}
int32_t qelt_sysinfo_get_chip_id(char *buf, int32_t size) {
  // Only the size is logged: buf is an output, and its contents before the call carry no input.
  log(Op::sysinfo_get_chip_id).ints = {size};
  return answer(device().sysinfo_get_chip_id, 0, buf, size);
}
int32_t qelt_sysinfo_get_uuid(char *buf, uint32_t size) {
  log(Op::sysinfo_get_uuid).ints = {size};
  return answer(device().sysinfo_get_uuid, 0, buf, size);
}
int32_t qelt_sysinfo_get_uuid2mac(char *buf, uint32_t size) {
  log(Op::sysinfo_get_uuid2mac).ints = {size};
  return answer(device().sysinfo_get_uuid2mac, 0, buf, size);
}

int32_t qelt_system(const char *command) {
  log(Op::system).texts = {text_of(command)};
  return answer(device().system, 0, command);
}
int32_t qelt_system_brief(const char *command) {
  log(Op::system_brief).texts = {text_of(command)};
  return answer(device().system_brief, 0, command);
}
int32_t qelt_system_blocked(const char *command) {
  log(Op::system_blocked).texts = {text_of(command)};
  return answer(device().system_blocked, 0, command);
}
int32_t qelt_system_with_res(const char *command, char *out, int32_t size) {
  Call &c = log(Op::system_with_res);
  c.texts = {text_of(command)};
  c.ints = {size};
  return answer(device().system_with_res, 0, command, out, size);
}
int32_t qelt_async_reboot(int32_t seconds) {
  log(Op::async_reboot).ints = {seconds};
  return answer(device().async_reboot, 0, seconds);
}

char *qelt_base64_encode(const char *data, int32_t len) {
  Call &c = log(Op::base64_encode);
  c.bytes = {bytes_of(data, len)};
  c.ints = {len};
  return answer(device().base64_encode, static_cast<char *>(nullptr), data, len);
}
unsigned char *qelt_base64_decode(const char *text, int32_t len, int32_t *out_len) {
  Call &c = log(Op::base64_decode);
  c.bytes = {bytes_of(text, len)};
  c.ints = {len};
  // The cast gives the fallback the handler's exact return type, which a bare nullptr would not.
  // Without a handler *out_len keeps the caller's value.
  return answer(device().base64_decode, static_cast<unsigned char *>(nullptr), text, len, out_len);
}
int32_t qelt_binfile_2base64(const char *path, char **out_text) {
  log(Op::binfile_2base64).texts = {text_of(path)};
  // Without a handler the answer is -1 and *out_text is left untouched.
  return answer(device().binfile_2base64, -1, path, out_text);
}

int32_t qelt_calculate_bcc(int32_t init, const unsigned char *data, int32_t len) {
  Call &c = log(Op::calculate_bcc);
  c.ints = {init, len};
  c.bytes = {bytes_of(data, len)};
  return answer(device().calculate_bcc, 0, init, data, len);
}
int32_t qelt_md5_hash(const unsigned char *data, int32_t len, unsigned char *digest) {
  Call &c = log(Op::md5_hash);
  c.ints = {len};
  c.bytes = {bytes_of(data, len)};
  // The default 16 is the length of an MD5 digest, but digest itself is not filled; a test that
  // looks at the digest has to set a handler.
  return answer(device().md5_hash, 16, data, len, digest);
}
int32_t qelt_md5_hash_file(const char *path, unsigned char *digest) {
  log(Op::md5_hash_file).texts = {text_of(path)};
  return answer(device().md5_hash_file, 0, path, digest);
}
int32_t qelt_hmac_md5_hash(const char *msg, int32_t msg_len, const char *key, int32_t key_len,
                           unsigned char *out) {
  Call &c = log(Op::hmac_md5_hash);
  c.ints = {msg_len, key_len};
  // Message first, then key. Both go into bytes rather than texts because they come with a length
  // and may contain zero bytes.
  c.bytes = {bytes_of(msg, msg_len), bytes_of(key, key_len)};
  return answer(device().hmac_md5_hash, 16, msg, msg_len, key, key_len, out);
}
int32_t qelt_hmac_md5_hash_file(const char *path, const unsigned char *key, int32_t key_len,
                                unsigned char *digest) {
  Call &c = log(Op::hmac_md5_hash_file);
  c.texts = {text_of(path)};
  c.ints = {key_len};
  c.bytes = {bytes_of(key, key_len)};
  return answer(device().hmac_md5_hash_file, 16, path, key, key_len, digest);
}

int32_t qelt_rsa_decrypt(const unsigned char *cipher, int32_t len, const unsigned char *key,
                         int32_t key_len, unsigned char **out_plain) {
  Call &c = log(Op::rsa_decrypt);
  c.ints = {len, key_len};
  c.bytes = {bytes_of(cipher, len), bytes_of(key, key_len)};
  return answer(device().rsa_decrypt, -1, cipher, len, key, key_len, out_plain);
}
int32_t qelt_strops_char2hexchar(const unsigned char *data, int32_t len, char *out,
                                 int32_t out_size) {
  Call &c = log(Op::strops_char2hexchar);
  c.ints = {len, out_size};
  c.bytes = {bytes_of(data, len)};
  // The handler is tested directly instead of through answer(), since the default here has to do
  // work and not just return a constant.
  if (device().strops_char2hexchar) return device().strops_char2hexchar(data, len, out, out_size);
  // Default: the real conversion, so RSA tests see the text the module built.
  if (len < 0 || out_size < 2 * static_cast<int64_t>(len)) return -1;
  static const char kHex[] = "0123456789abcdef";
  // Two characters per byte, high nibble first: {0x0a, 0xff} becomes "0aff" and returns 4. No
  // terminating zero is written, so an out_size of exactly 4 is enough, while 3 gives -1.
  for (size_t i = 0; i < static_cast<size_t>(len); i++) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 15];
  }
  // Cannot overflow: the check above has already shown that 2 * len fits in out_size, an int32_t.
  return 2 * len;
}

int32_t qelt_aes128_ecb_encrypt(const unsigned char *in, const unsigned char *key,
                                unsigned char *out) {
  // The function takes no length: input and key are 16 bytes each, one AES block and one AES-128
  // key, so shorter buffers would be read past their end.
  log(Op::aes128_ecb_encrypt).bytes = {bytes_of(in, 16), bytes_of(key, 16)};
  return answer(device().aes128_ecb_encrypt, 0, in, key, out);
}
int32_t qelt_aes128_ecb_decrypt(const unsigned char *in, const unsigned char *key,
                                unsigned char *out) {
  log(Op::aes128_ecb_decrypt).bytes = {bytes_of(in, 16), bytes_of(key, 16)};
  return answer(device().aes128_ecb_decrypt, 0, in, key, out);
}
int32_t qelt_aes128_cbc_encrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv) {
  Call &c = log(Op::aes128_cbc_encrypt_buffer);
  c.ints = {len};
  // Logged as input, key, IV, although out comes first in the parameters. The copy is taken before
  // the handler runs, so the plaintext is kept even when out and in are the same buffer.
  c.bytes = {bytes_of(in, len), bytes_of(key, 16), bytes_of(iv, 16)};
  return answer(device().aes128_cbc_encrypt_buffer, 0, out, in, len, key, iv);
}
int32_t qelt_aes128_cbc_decrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv) {
  Call &c = log(Op::aes128_cbc_decrypt_buffer);
  c.ints = {len};
  c.bytes = {bytes_of(in, len), bytes_of(key, 16), bytes_of(iv, 16)};
  return answer(device().aes128_cbc_decrypt_buffer, 0, out, in, len, key, iv);
}

}  // extern "C"

namespace fake {

// Every operation of device/operations.def, as the fake defines it: a row
// the fake has no definition for fails the link of each program using it,
// whether or not a method calls the operation yet.
struct Definitions {
#define QELT_OPERATION(name) decltype(&qelt_##name) name;
#include "operations.def"
#undef QELT_OPERATION
};
// A const object at namespace scope has internal linkage by default, and an unused one could be
// dropped along with its references to the functions. Declaring it extern first keeps it, and so
// the link check, in the object file.
extern const Definitions kDefinitions;
const Definitions kDefinitions = {
#define QELT_OPERATION(name) &qelt_##name,
#include "operations.def"
#undef QELT_OPERATION
};

}  // namespace fake
