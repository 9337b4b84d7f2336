// aes_callgrind_harness - runs one engine operation so that callgrind can
// count its instructions; bench/callgrind_aes.sh runs it once per operation
// and once with a do-nothing stand-in, and subtracts the two totals.
//
//   aes_callgrind_harness encrypt|decrypt|none-cipher [BYTES]
//                                                       one ECB call, in place, on
//                                                       BYTES (default 1 MiB)
//   aes_callgrind_harness init|none-init COUNT            COUNT key expansions
//   aes_callgrind_harness message|none-message BYTES COUNT
//                                                       COUNT messages of BYTES:
//                                                       AES_Init, then AES_Encrypt
//   aes_callgrind_harness pkcs7-encode|pkcs7-decode|none-pkcs7 BYTES COUNT
//                                                       COUNT messages of BYTES
//                                                       as the PKCS#7 methods do
//                                                       them below the script
//                                                       layer: a schedule of the
//                                                       call's own, then copy,
//                                                       pad and encrypt (decode:
//                                                       decrypt and unpad)
//
// The real operation and its stand-in are called through the same function
// pointer after the same setup, so the difference is the operation alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aes128_internal.h"
#include "commonclass/aes128.h"

namespace {

constexpr std::uint32_t kMessageBytes = 1u << 20;

using CipherFn = void (*)(const std::uint8_t *, std::uint8_t *, std::uint32_t, std::uint8_t *);
using InitFn = void (*)(const std::uint8_t *);

__attribute__((noinline)) void NoCipher(const std::uint8_t *, std::uint8_t *, std::uint32_t,
                                        std::uint8_t *) {
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void NoInit(const std::uint8_t *) { asm volatile("" ::: "memory"); }

using Pkcs7Fn = std::int32_t (*)(const std::uint8_t *key, const std::uint8_t *src,
                                 std::uint8_t *dst, std::uint32_t len);

// One encode: src (len bytes) copied into dst, padded, enciphered in place.
__attribute__((noinline)) std::int32_t Pkcs7Encode(const std::uint8_t *key, const std::uint8_t *src,
                                                   std::uint8_t *dst, std::uint32_t len) {
  const aes128_internal::KeySchedule schedule(key, aes128_internal::kEncryption);
  std::memcpy(dst, src, len);
  const std::int32_t padded = AES_add_pkcs7Padding(dst, len);
  aes128_internal::encrypt_with(schedule.schedule(), dst, dst, static_cast<std::uint32_t>(padded));
  return padded;
}

// One decode: dst (len bytes) deciphered in place, its padding checked.
__attribute__((noinline)) std::int32_t Pkcs7Decode(const std::uint8_t *key, const std::uint8_t *,
                                                   std::uint8_t *dst, std::uint32_t len) {
  const aes128_internal::KeySchedule schedule(key, aes128_internal::kDecryption);
  aes128_internal::decrypt_with(schedule.schedule(), dst, dst, len);
  return AES_delete_pkcs7Padding(dst, len);
}

__attribute__((noinline)) std::int32_t NoPkcs7(const std::uint8_t *, const std::uint8_t *,
                                               std::uint8_t *, std::uint32_t len) {
  asm volatile("" ::: "memory");
  return static_cast<std::int32_t>(len);
}

int Usage() {
  std::fprintf(stderr,
               "usage: aes_callgrind_harness encrypt|decrypt|none-cipher\n"
               "       aes_callgrind_harness init|none-init COUNT\n"
               "       aes_callgrind_harness message|none-message BYTES COUNT\n"
               "       aes_callgrind_harness pkcs7-encode|pkcs7-decode|none-pkcs7 BYTES COUNT\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  const char *op = argv[1];

  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0x2b + 17 * i);
  std::uint32_t bytes = kMessageBytes;
  if (argc >= 3 && std::strncmp(op, "init", 4) != 0 && std::strcmp(op, "none-init") != 0)
    bytes = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  std::vector<std::uint8_t> buf(bytes);
  for (std::uint32_t i = 0; i < bytes; ++i) buf[i] = static_cast<std::uint8_t>(i * 131 + 7);
  AES_Init(key);

  CipherFn cipher = nullptr;
  InitFn init = nullptr;
  if (std::strcmp(op, "encrypt") == 0) {
    cipher = AES_Encrypt;
  } else if (std::strcmp(op, "decrypt") == 0) {
    cipher = AES_Decrypt;
  } else if (std::strcmp(op, "none-cipher") == 0) {
    cipher = NoCipher;
  } else if (std::strcmp(op, "init") == 0) {
    init = AES_Init;
  } else if (std::strcmp(op, "none-init") == 0) {
    init = NoInit;
  } else if (std::strcmp(op, "message") == 0 || std::strcmp(op, "none-message") == 0) {
    if (argc < 4) return Usage();
    const bool real = op[0] == 'm';
    cipher = real ? AES_Encrypt : NoCipher;
    init = real ? AES_Init : NoInit;
    const long count = std::strtol(argv[3], nullptr, 10);
    for (long i = 0; i < count; ++i) {
      key[i % 16] = static_cast<std::uint8_t>(key[i % 16] + 1);
      init(key);
      cipher(buf.data(), buf.data(), bytes, nullptr);
    }
    std::printf("%02x\n", bytes ? buf[bytes / 2] : 0);
    return 0;
  } else if (std::strncmp(op, "pkcs7-", 6) == 0 || std::strcmp(op, "none-pkcs7") == 0) {
    if (argc < 4) return Usage();
    Pkcs7Fn fn = NoPkcs7;
    if (std::strcmp(op, "pkcs7-encode") == 0)
      fn = Pkcs7Encode;
    else if (std::strcmp(op, "pkcs7-decode") == 0)
      fn = Pkcs7Decode;
    else if (std::strcmp(op, "none-pkcs7") != 0)
      return Usage();
    // The decoder gets a valid padded ciphertext of the message, so that its
    // padding check passes as in real use.
    std::vector<std::uint8_t> cipher_text((bytes / 16 + 1) * 16);
    const std::uint32_t padded =
        static_cast<std::uint32_t>(Pkcs7Encode(key, buf.data(), cipher_text.data(), bytes));
    std::vector<std::uint8_t> work(padded);
    const long count = std::strtol(argv[3], nullptr, 10);
    long sum = 0;
    for (long i = 0; i < count; ++i) {
      std::memcpy(work.data(), cipher_text.data(), padded);
      sum += fn(key, buf.data(), work.data(), fn == Pkcs7Decode ? padded : bytes);
    }
    std::printf("%ld %02x\n", sum, work[padded / 2]);
    return 0;
  } else {
    return Usage();
  }

  if (cipher != nullptr) {
    cipher(buf.data(), buf.data(), bytes, nullptr);
  } else {
    if (argc < 3) return Usage();
    const long count = std::strtol(argv[2], nullptr, 10);
    for (long i = 0; i < count; ++i) {
      key[i % 16] = static_cast<std::uint8_t>(key[i % 16] + 1);
      init(key);
    }
  }
  // A byte of the output (BYTES may be below 1 MiB).
  if (bytes != 0) std::printf("%02x\n", buf[bytes / 2]);
  return 0;
}
