// aes_constant_time MODE - runs part of the AES-128 engine with its secrets
// marked undefined for valgrind's memcheck, which then reports every branch
// and every memory address that depends on them. Run under valgrind
// --error-exitcode=1. Modes:
//   cipher   the active path's key expansion, encryption and decryption, with
//            the round keys prepared by the expansion and without (key
//            and data secret). The hardware and vector paths must give no
//            report; the portable one (S-box lookups) does.
//   padding  AES_delete_pkcs7Padding alone on decrypted blocks (all their
//            bytes secret): every pad value and bad paddings. No path is
//            involved, so no report is allowed whatever the path. Also
//            AES_add_pkcs7Padding into uninitialised room: all defined after.
//   pkcs7    a whole PKCS#7 encode and decode as the module's methods do them
//            (key, message and ciphertext secret): a schedule of its own, the
//            padding, the cipher, the padding check. As for cipher.
// Only the results are looked at, each marked defined first, so that only
// the engine's own branches and addresses are reported; a wrong result
// exits 1. cipher and pkcs7 exit 77 (skipped) when the process did not get
// the path named in COMMONCLASS_AES (the CPU lacks it).
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "aes128_internal.h"
#include "aes128_paths.h"
#include "commonclass/aes128.h"

namespace {

using aes128_internal::KeySchedule;

int g_wrong = 0;

// The engine's answer, defined from here on, against what it should be.
void expect_result(const char *what, std::int32_t got, std::int32_t want) {
  VALGRIND_MAKE_MEM_DEFINED(&got, sizeof got);
  if (got != want) {
    std::printf("%s: got %d, expected %d\n", what, got, want);
    ++g_wrong;
  }
}

void run_cipher(const aes128_internal::Path &path) {
  alignas(16) std::uint8_t key[16], data[64];
  aes128_internal::Schedule schedule;
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i * 29 + 1);
  for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  VALGRIND_MAKE_MEM_UNDEFINED(key, sizeof key);
  VALGRIND_MAKE_MEM_UNDEFINED(data, sizeof data);
  path.expand(key, schedule, aes128_internal::kBoth);
  path.encrypt(schedule, data, data, 4);
  path.decrypt(schedule, data, data, 4);
  // A schedule without prepared round keys: the cipher calls prepare them.
  aes128_internal::Schedule bare;
  path.expand(key, bare, aes128_internal::kRoundKeysOnly);
  path.encrypt(bare, data, data, 3);
  path.decrypt(bare, data, data, 3);
}

// A decrypted buffer of `len` bytes of filler (0xa5, never a valid pad
// byte) ending in `pad` copies of `pad`, with the byte `wrong_at` places
// from the end (1 is the last; 0 for none) changed.
void check_padding(std::uint32_t len, unsigned pad, unsigned wrong_at, std::int32_t want) {
  std::uint8_t buf[64];
  std::memset(buf, 0xa5, sizeof buf);
  for (unsigned i = 1; i <= pad && i <= len; ++i) buf[len - i] = static_cast<std::uint8_t>(pad);
  if (wrong_at) buf[len - wrong_at] ^= 0x40;
  VALGRIND_MAKE_MEM_UNDEFINED(buf, sizeof buf);
  char what[64];
  std::snprintf(what, sizeof what, "len %u pad %u wrong at %u", len, pad, wrong_at);
  expect_result(what, AES_delete_pkcs7Padding(buf, len), want);
}

// Padding into a room of fresh, uninitialised heap (as the encode method's
// buffer is): the padded block must be defined wherever the data was, so
// the room's old bytes are not mixed into it.
void check_padded_room_is_defined() {
  for (std::uint32_t len = 0; len < 48; ++len) {
    const std::uint32_t room = (len / 16 + 1) * 16;
    auto *buf = static_cast<std::uint8_t *>(std::malloc(room));
    if (!buf) std::abort();
    std::memset(buf, 0x5a, len);
    AES_add_pkcs7Padding(buf, len);
    if (VALGRIND_CHECK_MEM_IS_DEFINED(buf, room) != 0) {
      std::printf("padding %u bytes left undefined bytes in the block\n", len);
      ++g_wrong;
    }
    std::free(buf);
  }
}

void run_padding() {
  check_padded_room_is_defined();
  for (std::uint32_t len : {16u, 48u}) {
    for (unsigned pad = 0; pad <= 255; ++pad) {
      const bool valid = pad >= 1 && pad <= 16;
      check_padding(len, pad, 0, valid ? static_cast<std::int32_t>(len - pad) : 0);
      if (valid)  // one wrong byte at each place of the pad
        for (unsigned at = 1; at <= pad; ++at) check_padding(len, pad, at, 0);
    }
  }
  check_padding(48, 16, 17, 32);  // a wrong byte just before the pad is data
}

// Encode `len` bytes and decode them again, as the methods do it, with the
// key, the message and then the ciphertext secret; `corrupt` flips a bit of
// the last ciphertext block first, which the padding check then rejects
// (for these keys and messages, checked by the expected result).
void check_message(std::uint32_t len, bool corrupt) {
  std::uint8_t key[16], message[48], work[48];
  for (unsigned i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i * 29 + len + 1);
  for (unsigned i = 0; i < sizeof message; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 3);
  VALGRIND_MAKE_MEM_UNDEFINED(key, sizeof key);
  VALGRIND_MAKE_MEM_UNDEFINED(message, sizeof message);
  const std::uint32_t padded = (len / 16 + 1) * 16;
  {
    const KeySchedule schedule(key, aes128_internal::kEncryption);
    std::memcpy(work, message, len);
    const std::int32_t n = AES_add_pkcs7Padding(work, len);
    expect_result("encode length", n, static_cast<std::int32_t>(padded));
    aes128_internal::encrypt_with(schedule.schedule(), work, work, padded);
  }
  if (corrupt) work[padded - 16] ^= 1;
  VALGRIND_MAKE_MEM_UNDEFINED(work, sizeof work);
  const KeySchedule schedule(key, aes128_internal::kDecryption);
  aes128_internal::decrypt_with(schedule.schedule(), work, work, padded);
  char what[64];
  std::snprintf(what, sizeof what, "decode of %u bytes%s", len, corrupt ? ", corrupted" : "");
  expect_result(what, AES_delete_pkcs7Padding(work, padded),
                corrupt ? 0 : static_cast<std::int32_t>(len));
  if (!corrupt) {
    VALGRIND_MAKE_MEM_DEFINED(work, len);
    VALGRIND_MAKE_MEM_DEFINED(message, len);
    if (std::memcmp(work, message, len) != 0) {
      std::printf("%s: the bytes differ\n", what);
      ++g_wrong;
    }
  }
}

void run_pkcs7() {
  for (std::uint32_t len : {0u, 1u, 15u, 16u, 31u, 32u}) check_message(len, false);
  check_message(5, true);
  check_message(16, true);
}

bool got_path_asked(const aes128_internal::Path &path) {
  const char *asked = std::getenv("COMMONCLASS_AES");
  if (asked && std::strcmp(path.name, asked) == 0) return true;
  std::printf("COMMONCLASS_AES=%s runs the %s path here: skipped\n", asked ? asked : "", path.name);
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  const char *mode = argc == 2 ? argv[1] : "";
  const aes128_internal::Path &path = aes128_internal::active_path();
  if (std::strcmp(mode, "padding") == 0) {
    run_padding();
  } else if (std::strcmp(mode, "cipher") == 0 || std::strcmp(mode, "pkcs7") == 0) {
    if (!got_path_asked(path)) return 77;
    if (std::strcmp(mode, "cipher") == 0)
      run_cipher(path);
    else
      run_pkcs7();
  } else {
    std::fprintf(stderr, "usage: aes_constant_time cipher|padding|pkcs7\n");
    return 2;
  }
  std::printf("%s on the %s path: %d wrong results\n", mode, path.name, g_wrong);
  return g_wrong ? 1 : 0;
}
