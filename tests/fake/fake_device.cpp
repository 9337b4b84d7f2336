#include "fake_device.hpp"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "commonclass/qelt_device.h"

namespace fake {

Device &device() {
  static Device d;
  return d;
}

void reset() { device() = Device{}; }

const char *name_of(Op op) {
  switch (op) {
    case Op::kSysinfoGetUptime:
      return "sysinfo_get_uptime";
    case Op::kSysinfoGetTotalmem:
      return "sysinfo_get_totalmem";
    case Op::kSysinfoGetFreemem:
      return "sysinfo_get_freemem";
    case Op::kSysinfoGetFreecpu:
      return "sysinfo_get_freecpu";
    case Op::kSysinfoGetTotaldisk:
      return "sysinfo_get_totaldisk";
    case Op::kSysinfoGetFreedisk:
      return "sysinfo_get_freedisk";
    case Op::kSysinfoGetChipId:
      return "sysinfo_get_chip_id";
    case Op::kSysinfoGetUuid:
      return "sysinfo_get_uuid";
    case Op::kSysinfoGetUuid2mac:
      return "sysinfo_get_uuid2mac";
    case Op::kSystem:
      return "system";
    case Op::kSystemBrief:
      return "system_brief";
    case Op::kSystemBlocked:
      return "system_blocked";
    case Op::kSystemWithRes:
      return "system_with_res";
    case Op::kAsyncReboot:
      return "async_reboot";
    case Op::kBase64Encode:
      return "base64_encode";
    case Op::kBase64Decode:
      return "base64_decode";
    case Op::kBinfile2base64:
      return "binfile_2base64";
    case Op::kCalculateBcc:
      return "calculate_bcc";
    case Op::kMd5Hash:
      return "md5_hash";
    case Op::kMd5HashFile:
      return "md5_hash_file";
    case Op::kHmacMd5Hash:
      return "hmac_md5_hash";
    case Op::kHmacMd5HashFile:
      return "hmac_md5_hash_file";
    case Op::kRsaDecrypt:
      return "rsa_decrypt";
    case Op::kStropsChar2hexchar:
      return "strops_char2hexchar";
    case Op::kAes128EcbEncrypt:
      return "aes128_ecb_encrypt";
    case Op::kAes128EcbDecrypt:
      return "aes128_ecb_decrypt";
    case Op::kAes128CbcEncryptBuffer:
      return "aes128_cbc_encrypt_buffer";
    case Op::kAes128CbcDecryptBuffer:
      return "aes128_cbc_decrypt_buffer";
  }
  return "?";
}

std::ostream &operator<<(std::ostream &out, Op op) { return out << name_of(op); }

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

char *new_text(const std::string &text) {
  char *p = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

unsigned char *new_bytes(const std::vector<uint8_t> &bytes) {
  unsigned char *p = static_cast<unsigned char *>(std::malloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

}  // namespace fake

namespace {

using fake::Call;
using fake::device;
using fake::Op;

std::string text_of(const char *s) { return s ? std::string(s) : std::string("<null>"); }

// Copies exactly n bytes: a count larger than the buffer the module passed is
// an out-of-bounds read that AddressSanitizer reports.
std::vector<uint8_t> bytes_of(const void *p, int64_t n) {
  if (!p || n <= 0) return {};
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return std::vector<uint8_t>(b, b + n);
}

Call &log(fake::Op op) {
  device().calls.push_back(Call{op, {}, {}, {}});
  return device().calls.back();
}

// The test's handler, or the default answer when none is set.
template <typename R, typename... P, typename... A>
R answer(const std::function<R(P...)> &handler, R fallback, A... args) {
  return handler ? handler(args...) : fallback;
}

}  // namespace

extern "C" {

int32_t qelt_sysinfo_get_uptime(void) {
  log(Op::kSysinfoGetUptime);
  return answer(device().uptime, 0);
}
int32_t qelt_sysinfo_get_totalmem(void) {
  log(Op::kSysinfoGetTotalmem);
  return answer(device().totalmem, 0);
}
int32_t qelt_sysinfo_get_freemem(void) {
  log(Op::kSysinfoGetFreemem);
  return answer(device().freemem, 0);
}
int32_t qelt_sysinfo_get_freecpu(void) {
  log(Op::kSysinfoGetFreecpu);
  return answer(device().freecpu, 0);
}
int32_t qelt_sysinfo_get_totaldisk(const char *path) {
  log(Op::kSysinfoGetTotaldisk).texts = {text_of(path)};
  return answer(device().totaldisk, 0, path);
}
int32_t qelt_sysinfo_get_freedisk(const char *path) {
  log(Op::kSysinfoGetFreedisk).texts = {text_of(path)};
  return answer(device().freedisk, 0, path);
}
int32_t qelt_sysinfo_get_chip_id(char *buf, int32_t size) {
  log(Op::kSysinfoGetChipId).ints = {size};
  return answer(device().chip_id, 0, buf, size);
}
int32_t qelt_sysinfo_get_uuid(char *buf, uint32_t size) {
  log(Op::kSysinfoGetUuid).ints = {size};
  return answer(device().uuid, 0, buf, size);
}
int32_t qelt_sysinfo_get_uuid2mac(char *buf, uint32_t size) {
  log(Op::kSysinfoGetUuid2mac).ints = {size};
  return answer(device().uuid2mac, 0, buf, size);
}

int32_t qelt_system(const char *command) {
  log(Op::kSystem).texts = {text_of(command)};
  return answer(device().system, 0, command);
}
int32_t qelt_system_brief(const char *command) {
  log(Op::kSystemBrief).texts = {text_of(command)};
  return answer(device().system_brief, 0, command);
}
int32_t qelt_system_blocked(const char *command) {
  log(Op::kSystemBlocked).texts = {text_of(command)};
  return answer(device().system_blocked, 0, command);
}
int32_t qelt_system_with_res(const char *command, char *out, int32_t size) {
  Call &c = log(Op::kSystemWithRes);
  c.texts = {text_of(command)};
  c.ints = {size};
  return answer(device().system_with_res, 0, command, out, size);
}
int32_t qelt_async_reboot(int32_t seconds) {
  log(Op::kAsyncReboot).ints = {seconds};
  return answer(device().async_reboot, 0, seconds);
}

char *qelt_base64_encode(const char *data, int32_t len) {
  Call &c = log(Op::kBase64Encode);
  c.bytes = {bytes_of(data, len)};
  c.ints = {len};
  return answer(device().base64_encode, static_cast<char *>(nullptr), data, len);
}
unsigned char *qelt_base64_decode(const char *text, int32_t len, int32_t *out_len) {
  Call &c = log(Op::kBase64Decode);
  c.bytes = {bytes_of(text, len)};
  c.ints = {len};
  return answer(device().base64_decode, static_cast<unsigned char *>(nullptr), text, len, out_len);
}
int32_t qelt_binfile_2base64(const char *path, char **out_text) {
  log(Op::kBinfile2base64).texts = {text_of(path)};
  return answer(device().binfile_2base64, -1, path, out_text);
}

int32_t qelt_calculate_bcc(int32_t init, const unsigned char *data, int32_t len) {
  Call &c = log(Op::kCalculateBcc);
  c.ints = {init, len};
  c.bytes = {bytes_of(data, len)};
  return answer(device().calculate_bcc, 0, init, data, len);
}
int32_t qelt_md5_hash(const unsigned char *data, int32_t len, unsigned char *digest) {
  Call &c = log(Op::kMd5Hash);
  c.ints = {len};
  c.bytes = {bytes_of(data, len)};
  return answer(device().md5_hash, 16, data, len, digest);
}
int32_t qelt_md5_hash_file(const char *path, unsigned char *digest) {
  log(Op::kMd5HashFile).texts = {text_of(path)};
  return answer(device().md5_hash_file, 0, path, digest);
}
int32_t qelt_hmac_md5_hash(const char *msg, int32_t msg_len, const char *key, int32_t key_len,
                           unsigned char *out) {
  Call &c = log(Op::kHmacMd5Hash);
  c.ints = {msg_len, key_len};
  c.bytes = {bytes_of(msg, msg_len), bytes_of(key, key_len)};
  return answer(device().hmac_md5_hash, 16, msg, msg_len, key, key_len, out);
}
int32_t qelt_hmac_md5_hash_file(const char *path, const unsigned char *key, int32_t key_len,
                                unsigned char *digest) {
  Call &c = log(Op::kHmacMd5HashFile);
  c.texts = {text_of(path)};
  c.ints = {key_len};
  c.bytes = {bytes_of(key, key_len)};
  return answer(device().hmac_md5_hash_file, 16, path, key, key_len, digest);
}

int32_t qelt_rsa_decrypt(const unsigned char *cipher, int32_t len, const unsigned char *key,
                         int32_t key_len, unsigned char **out_plain) {
  Call &c = log(Op::kRsaDecrypt);
  c.ints = {len, key_len};
  c.bytes = {bytes_of(cipher, len), bytes_of(key, key_len)};
  return answer(device().rsa_decrypt, -1, cipher, len, key, key_len, out_plain);
}
int32_t qelt_strops_char2hexchar(const unsigned char *data, int32_t len, char *out,
                                 int32_t out_size) {
  Call &c = log(Op::kStropsChar2hexchar);
  c.ints = {len, out_size};
  c.bytes = {bytes_of(data, len)};
  if (device().char2hexchar) return device().char2hexchar(data, len, out, out_size);
  // Default: the real conversion, so RSA tests see the text the module built.
  if (len < 0 || out_size < 2 * static_cast<int64_t>(len)) return -1;
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < static_cast<size_t>(len); i++) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 15];
  }
  return 2 * len;
}

int32_t qelt_aes128_ecb_encrypt(const unsigned char *in, const unsigned char *key,
                                unsigned char *out) {
  log(Op::kAes128EcbEncrypt).bytes = {bytes_of(in, 16), bytes_of(key, 16)};
  return answer(device().aes128_ecb_encrypt, 0, in, key, out);
}
int32_t qelt_aes128_ecb_decrypt(const unsigned char *in, const unsigned char *key,
                                unsigned char *out) {
  log(Op::kAes128EcbDecrypt).bytes = {bytes_of(in, 16), bytes_of(key, 16)};
  return answer(device().aes128_ecb_decrypt, 0, in, key, out);
}
int32_t qelt_aes128_cbc_encrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv) {
  Call &c = log(Op::kAes128CbcEncryptBuffer);
  c.ints = {len};
  c.bytes = {bytes_of(in, len), bytes_of(key, 16), bytes_of(iv, 16)};
  return answer(device().aes128_cbc_encrypt_buffer, 0, out, in, len, key, iv);
}
int32_t qelt_aes128_cbc_decrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv) {
  Call &c = log(Op::kAes128CbcDecryptBuffer);
  c.ints = {len};
  c.bytes = {bytes_of(in, len), bytes_of(key, 16), bytes_of(iv, 16)};
  return answer(device().aes128_cbc_decrypt_buffer, 0, out, in, len, key, iv);
}

}  // extern "C"
