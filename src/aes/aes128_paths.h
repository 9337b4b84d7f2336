// aes128_paths.h - the engine's implementations ("paths"), one per kind of
// CPU support. Every path expands keys into the FIPS-197 layout KeyExpansion
// writes (round key r is bytes 16r..16r+15), plus whatever prepared forms of
// the round keys its own cipher takes (Schedule, aes128_internal.h), and
// ciphers from a schedule made by any path: the forms of another path, or
// missing ones, are ignored and the round keys used instead. The engine
// picks one path per process when it is loaded (aes128.cpp).
// Not installed, hidden visibility.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aes128_internal.h"

namespace aes128_internal {

#pragma GCC visibility push(hidden)

struct Path {
  const char *name;  // "hardware", "vector" or "portable"
  // KeyExpansion: the schedule of key in schedule.round_keys, with the
  // prepared forms `uses` asks for (if the path has any).
  void (*expand)(const std::uint8_t key[kKeyBytes], Schedule &schedule, Uses uses);
  // The cipher and the inverse cipher of `blocks` 16-byte blocks, block i of
  // src to block i of dst; src and dst are the same or do not overlap. The
  // schedule is only read.
  void (*encrypt)(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                  std::size_t blocks);
  void (*decrypt)(const Schedule &schedule, const std::uint8_t *src, std::uint8_t *dst,
                  std::size_t blocks);
};

// Each path's file defines its function; it answers null on targets the path
// is not built for. Whether the running CPU has the instructions a path
// needs is for the caller to find out first: calling a path the CPU lacks is
// an illegal instruction.
const Path *portable_path();
const Path *hardware_path();  // AES-NI (x86-64), the Crypto Extensions (aarch64, armhf)
const Path *vector_path();    // vector permute with SSSE3 (x86-64) or NEON (aarch64, armhf)

// The path this process uses, chosen once from the CPU and COMMONCLASS_AES.
const Path &active_path();
// The path the engine takes when `asked` ("hardware", "vector", "portable";
// anything else, or null, is "auto") is asked for on this CPU: the best it
// supports at or below that one.
const Path *choose_path(const char *asked);

// The vector path's S-box (inverse: its inverse) on one byte, for the test
// that checks its derived tables against FIPS-197. Call it only where
// choose_path("vector") is the vector path.
std::uint8_t vector_sbox_for_test(std::uint8_t x, bool inverse);

#pragma GCC visibility pop

}  // namespace aes128_internal
