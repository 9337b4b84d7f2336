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
//
// The real operation and its stand-in are called through the same function
// pointer after the same setup, so the difference is the operation alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

int Usage() {
  std::fprintf(stderr,
               "usage: aes_callgrind_harness encrypt|decrypt|none-cipher\n"
               "       aes_callgrind_harness init|none-init COUNT\n"
               "       aes_callgrind_harness message|none-message BYTES COUNT\n");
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
