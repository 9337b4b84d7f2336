// aes_constant_time - runs the active path's key expansion, encryption and
// decryption with the key and the data marked undefined for valgrind's
// memcheck, which then reports every branch and every memory address that
// depends on them. Run under valgrind --error-exitcode=1: the hardware and
// vector paths must give no report; the portable one (S-box lookups) does.
// Exits 77 (skipped) when the process did not get the path named in
// COMMONCLASS_AES (the CPU lacks it).
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aes128_paths.h"

int main() {
  const char *asked = std::getenv("COMMONCLASS_AES");
  const aes128_internal::Path &path = aes128_internal::active_path();
  if (!asked || std::strcmp(path.name, asked) != 0) {
    std::printf("COMMONCLASS_AES=%s runs the %s path here: skipped\n", asked ? asked : "",
                path.name);
    return 77;
  }
  alignas(16) std::uint8_t key[16], schedule[176], data[64];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i * 29 + 1);
  for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  VALGRIND_MAKE_MEM_UNDEFINED(key, sizeof key);
  VALGRIND_MAKE_MEM_UNDEFINED(data, sizeof data);
  path.expand(key, schedule);
  path.encrypt(schedule, data, data, 4);
  path.decrypt(schedule, data, data, 4);
  // Nothing derived from the secrets is looked at, so that only the cipher's
  // own branches and addresses are reported.
  std::printf("%s path ran\n", path.name);
  return 0;
}
