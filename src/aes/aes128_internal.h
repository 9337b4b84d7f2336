// aes128_internal.h - parts of the AES-128 engine that are not exported: the
// cipher on a caller's own key schedule, which the PKCS#7 methods use (one
// schedule per call, on the stack, so calls on any thread are independent),
// and what the engine's tests reach into. Not installed, hidden visibility.
#pragma once

#include <string.h>  // explicit_bzero

#include <cstddef>
#include <cstdint>

namespace aes128_internal {

inline constexpr std::size_t kKeyBytes = 16;
inline constexpr std::size_t kRoundKeyBytes = 176;  // 44 words, 11 round keys

#pragma GCC visibility push(hidden)

struct Path;

// What a schedule will be used for: which of the active path's prepared forms
// its expansion makes. A schedule without the form a cipher call needs still
// works; the call then prepares the form for itself (slower on the vector
// path).
enum Uses : unsigned {
  kRoundKeysOnly = 0,
  kEncryption = 1,
  kDecryption = 2,
  kBoth = kEncryption | kDecryption,
};

// The schedule of one key: the FIPS-197 round keys w[0..43] (round key r is
// bytes 16r..16r+15, the first byte of each word at the lowest address), and
// the round keys as a path's cipher and inverse cipher take them, prepared
// once with the expansion instead of on every call. Only the vector path has
// such forms (aes128_vperm_rounds.h); `prepared_by` names the path whose
// forms `prepared` says are filled in, so that a schedule made on one path
// still serves every other. All zero is a valid schedule (the all-zero round
// keys, nothing prepared).
struct Schedule {
  alignas(16) std::uint8_t round_keys[kRoundKeyBytes];
  alignas(16) std::uint8_t encryption[kRoundKeyBytes];
  alignas(16) std::uint8_t decryption[kRoundKeyBytes];
  const Path *prepared_by;
  unsigned prepared;  // Uses bits
};

// The active path's KeyExpansion of `key` into `schedule`, with the prepared
// forms `uses` asks for.
void expand_key(const std::uint8_t key[kKeyBytes], Schedule &schedule, Uses uses);

// AES_Encrypt / AES_Decrypt with `schedule` instead of the process-wide
// store, which they neither read nor write; `schedule` is only read, so
// any number of threads may cipher with one schedule at once. Same buffer
// and length rules: the len / 16 whole blocks from offset 0 are ciphered,
// the last len % 16 bytes copied. AES_Encrypt and AES_Decrypt are these two
// applied to the store.
void encrypt_with(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                  std::uint32_t len);
void decrypt_with(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                  std::uint32_t len);

// The process-wide schedule that AES_Init writes (with both prepared forms)
// and AES_Encrypt / AES_Decrypt read, and its FIPS-197 round keys
// (read-only views).
const Schedule &store();
const std::uint8_t *round_key_store();

// The schedule of one key, held by its user (on the stack) and zeroed when
// it is destroyed, so that no round key is left behind in the caller's frame:
// the round keys and every prepared form the expansion wrote (the others
// were never written). explicit_bzero (glibc 2.25 and later) is a call the
// compiler must keep although nothing reads the bytes again.
class KeySchedule {
 public:
  KeySchedule(const std::uint8_t key[kKeyBytes], Uses uses) { expand_key(key, schedule_, uses); }
  ~KeySchedule() {
    explicit_bzero(schedule_.round_keys, sizeof schedule_.round_keys);
    if (schedule_.prepared & kEncryption)
      explicit_bzero(schedule_.encryption, sizeof schedule_.encryption);
    if (schedule_.prepared & kDecryption)
      explicit_bzero(schedule_.decryption, sizeof schedule_.decryption);
  }
  KeySchedule(const KeySchedule &) = delete;
  KeySchedule &operator=(const KeySchedule &) = delete;

  const Schedule &schedule() const { return schedule_; }
  const std::uint8_t *round_keys() const { return schedule_.round_keys; }

 private:
  Schedule schedule_;
};

#pragma GCC visibility pop

}  // namespace aes128_internal
