// aes128_internal.h - parts of the AES-128 engine that its tests reach into.
// Not installed, not exported from the module (hidden visibility), and not
// for use by the rest of the module: it talks to the engine through aes128.h.
#ifndef COMMONCLASS_AES128_INTERNAL_H
#define COMMONCLASS_AES128_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace aes128_internal {

inline constexpr std::size_t kKeyBytes = 16;
inline constexpr std::size_t kRoundKeyBytes = 176;  // 44 words, 11 round keys

#pragma GCC visibility push(hidden)

// FIPS-197 KeyExpansion for Nk = 4: writes the words w[0..43] of the schedule
// of `key` to `roundKeys`, in order, the first byte of each word at the lowest
// address (round key r is bytes 16r..16r+15). AES_Init is this routine applied
// to the process-wide store.
void KeyExpansion(const std::uint8_t key[kKeyBytes], std::uint8_t roundKeys[kRoundKeyBytes]);

// The process-wide round-key store that AES_Init writes and AES_Encrypt /
// AES_Decrypt read (read-only view).
const std::uint8_t *RoundKeyStore();

#pragma GCC visibility pop

}  // namespace aes128_internal

#endif  // COMMONCLASS_AES128_INTERNAL_H
