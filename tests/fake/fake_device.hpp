// Scriptable test double for the device operations of qelt_device.h.
//
// A test sets a handler per operation (unset handlers give the default
// answer noted below) and reads the call log, which holds copies of what
// each operation was given. reset() clears both; the test fixture calls it
// before every test. Buffers that an operation returns as new must come from
// malloc, as the module frees them with free(): use new_text / new_bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace fake {

// The device operations, one per function of qelt_device.h (qelt_ and the
// name); the call log is keyed by them, so a misspelt one does not compile.
enum class Op {
  kSysinfoGetUptime,
  kSysinfoGetTotalmem,
  kSysinfoGetFreemem,
  kSysinfoGetFreecpu,
  kSysinfoGetTotaldisk,
  kSysinfoGetFreedisk,
  kSysinfoGetChipId,
  kSysinfoGetUuid,
  kSysinfoGetUuid2mac,
  kSystem,
  kSystemBrief,
  kSystemBlocked,
  kSystemWithRes,
  kAsyncReboot,
  kBase64Encode,
  kBase64Decode,
  kBinfile2base64,
  kCalculateBcc,
  kMd5Hash,
  kMd5HashFile,
  kHmacMd5Hash,
  kHmacMd5HashFile,
  kRsaDecrypt,
  kStropsChar2hexchar,
  kAes128EcbEncrypt,
  kAes128EcbDecrypt,
  kAes128CbcEncryptBuffer,
  kAes128CbcDecryptBuffer,
};
// The operation's name without qelt_, for messages.
const char *name_of(Op op);
std::ostream &operator<<(std::ostream &out, Op op);

struct Call {
  Op op;
  std::vector<std::string> texts;           // string arguments, copied
  std::vector<int64_t> ints;                // integer arguments, counts and buffer sizes
  std::vector<std::vector<uint8_t>> bytes;  // byte arguments, exactly as many as passed
};

struct Device {
  // Defaults: 0 for every counter, command and status; identifiers write
  // nothing and return 0; operations returning new buffers return NULL.
  std::function<int32_t()> uptime, totalmem, freemem, freecpu;
  std::function<int32_t(const char *)> totaldisk, freedisk;
  std::function<int32_t(char *, int32_t)> chip_id;
  std::function<int32_t(char *, uint32_t)> uuid, uuid2mac;

  std::function<int32_t(const char *)> system, system_brief, system_blocked;
  std::function<int32_t(const char *, char *, int32_t)> system_with_res;
  std::function<int32_t(int32_t)> async_reboot;

  std::function<char *(const char *, int32_t)> base64_encode;
  std::function<unsigned char *(const char *, int32_t, int32_t *)> base64_decode;
  std::function<int32_t(const char *, char **)> binfile_2base64;

  std::function<int32_t(int32_t, const unsigned char *, int32_t)> calculate_bcc;
  std::function<int32_t(const unsigned char *, int32_t, unsigned char *)> md5_hash;
  std::function<int32_t(const char *, unsigned char *)> md5_hash_file;
  std::function<int32_t(const char *, int32_t, const char *, int32_t, unsigned char *)>
      hmac_md5_hash;
  std::function<int32_t(const char *, const unsigned char *, int32_t, unsigned char *)>
      hmac_md5_hash_file;

  std::function<int32_t(const unsigned char *, int32_t, const unsigned char *, int32_t,
                        unsigned char **)>
      rsa_decrypt;
  std::function<int32_t(const unsigned char *, int32_t, char *, int32_t)> char2hexchar;

  std::function<int32_t(const unsigned char *, const unsigned char *, unsigned char *)>
      aes128_ecb_encrypt, aes128_ecb_decrypt;
  std::function<int32_t(unsigned char *, const unsigned char *, uint32_t, const unsigned char *,
                        const unsigned char *)>
      aes128_cbc_encrypt_buffer, aes128_cbc_decrypt_buffer;

  std::vector<Call> calls;
};

// The one fake device of the process.
Device &device();
void reset();

// The calls made to one operation, in order.
std::vector<Call> calls_of(Op op);
// Every operation called, in order.
std::vector<Op> ops_called();

// malloc'ed copies, as the device library hands out new buffers.
char *new_text(const std::string &text);
unsigned char *new_bytes(const std::vector<uint8_t> &bytes);

}  // namespace fake
