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

// FIPS-197 KeyExpansion for Nk = 4: writes the words w[0..43] of the schedule
// of `key` to `round_keys`, in order, the first byte of each word at the lowest
// address (round key r is bytes 16r..16r+15). AES_Init is this routine applied
// to the process-wide store.
void key_expansion(const std::uint8_t key[kKeyBytes], std::uint8_t round_keys[kRoundKeyBytes]);

// AES_Encrypt / AES_Decrypt with the schedule `round_keys` (as key_expansion
// writes it) instead of the process-wide store, which they neither read nor
// write. Same buffer and length rules: the len / 16 whole blocks from offset 0
// are ciphered, the last len % 16 bytes copied. AES_Encrypt and AES_Decrypt
// are these two applied to the store.
void encrypt_with(const std::uint8_t round_keys[kRoundKeyBytes], const std::uint8_t *src,
                  std::uint8_t *dst, std::uint32_t len);
void decrypt_with(const std::uint8_t round_keys[kRoundKeyBytes], const std::uint8_t *src,
                  std::uint8_t *dst, std::uint32_t len);

// The process-wide round-key store that AES_Init writes and AES_Encrypt /
// AES_Decrypt read (read-only view).
const std::uint8_t *round_key_store();

// The schedule of one key, held by its user (on the stack: the object is the
// 176 bytes) and zeroed when it is destroyed, so that no round key is left
// behind in the caller's frame. explicit_bzero (glibc 2.25 and later) is a
// call the compiler must keep although nothing reads the bytes again.
class KeySchedule {
 public:
  explicit KeySchedule(const std::uint8_t key[kKeyBytes]) { key_expansion(key, round_keys_); }
  ~KeySchedule() { explicit_bzero(round_keys_, sizeof round_keys_); }
  KeySchedule(const KeySchedule &) = delete;
  KeySchedule &operator=(const KeySchedule &) = delete;

  const std::uint8_t *round_keys() const { return round_keys_; }

 private:
  alignas(16) std::uint8_t round_keys_[kRoundKeyBytes];
};

#pragma GCC visibility pop

}  // namespace aes128_internal
