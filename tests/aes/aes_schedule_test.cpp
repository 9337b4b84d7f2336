// The cipher on a caller's own schedule (encrypt_with / decrypt_with, what the
// PKCS#7 methods use) and KeySchedule, the schedule they keep on the stack and
// that is zero once destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "aes128_internal.h"
#include "aes_test_support.h"
#include "commonclass/aes128.h"

namespace aes_test {
namespace {

using aes128_internal::KeySchedule;
using aes128_internal::kRoundKeyBytes;

const Bytes kStoreKey = from_hex("000102030405060708090a0b0c0d0e0f");
const Bytes kOwnKey = from_hex("2b7e151628aed2a6abf7158809cf4f3c");

Bytes store_bytes() {
  const std::uint8_t *store = aes128_internal::round_key_store();
  return Bytes(store, store + kRoundKeyBytes);
}

// AES_Encrypt / AES_Decrypt of `in` under `key` (through the store).
Bytes via_store(bool encrypt, const Bytes &key, const Bytes &in) {
  AES_Init(key.data());
  Bytes out(in.size());
  (encrypt ? AES_Encrypt : AES_Decrypt)(in.data(), out.data(),
                                        static_cast<std::uint32_t>(in.size()), nullptr);
  return out;
}

// With another key in the store, encrypt_with and decrypt_with cipher with the
// schedule they are given, in place and into a distinct buffer, and leave the
// store as it was. Lengths with a partial last block keep their tail.
TEST(OwnSchedule, CiphersWithTheGivenScheduleAndLeavesTheStoreAlone) {
  for (std::size_t n : {0u, 5u, 16u, 37u, 64u}) {
    SCOPED_TRACE("length " + std::to_string(n));
    const Bytes m = pattern_bytes(n, static_cast<std::uint8_t>(n + 1));
    const Bytes want_ct = via_store(true, kOwnKey, m), want_pt = via_store(false, kOwnKey, m);
    AES_Init(kStoreKey.data());
    const Bytes store = store_bytes();
    const KeySchedule own(kOwnKey.data(), aes128_internal::kBoth);
    const aes128_internal::Schedule &schedule = own.schedule();
    const auto len = static_cast<std::uint32_t>(n);

    Bytes out(n, 0xee), in_place = m;
    aes128_internal::encrypt_with(schedule, m.data(), out.data(), len);
    aes128_internal::encrypt_with(schedule, in_place.data(), in_place.data(), len);
    EXPECT_EQ(out, want_ct);
    EXPECT_EQ(in_place, want_ct);

    out.assign(n, 0xee);
    in_place = m;
    aes128_internal::decrypt_with(schedule, m.data(), out.data(), len);
    aes128_internal::decrypt_with(schedule, in_place.data(), in_place.data(), len);
    EXPECT_EQ(out, want_pt);
    EXPECT_EQ(in_place, want_pt);

    EXPECT_EQ(store_bytes(), store);
  }
}

// AES_Encrypt and AES_Decrypt only read the store, prepared round keys
// included (several threads may cipher with one key at once), and AES_Init
// leaves it ready for both: the bytes match a schedule of the key's own.
TEST(OwnSchedule, CipherCallsLeaveTheWholeStoreAsAesInitLeftIt) {
  AES_Init(kOwnKey.data());
  const auto *first = reinterpret_cast<const std::uint8_t *>(&aes128_internal::store());
  const Bytes before(first, first + sizeof(aes128_internal::Schedule));
  const Bytes m = pattern_bytes(80, 3);
  Bytes out(m.size());
  AES_Encrypt(m.data(), out.data(), 80, nullptr);
  AES_Decrypt(out.data(), out.data(), 80, nullptr);
  EXPECT_EQ(out, m);
  EXPECT_EQ(Bytes(first, first + sizeof(aes128_internal::Schedule)), before);
  const KeySchedule own(kOwnKey.data(), aes128_internal::kBoth);
  EXPECT_EQ(aes128_internal::store().prepared, own.schedule().prepared);
  EXPECT_EQ(aes128_internal::store().prepared_by, own.schedule().prepared_by);
  if (own.schedule().prepared != 0) {
    EXPECT_EQ(0, std::memcmp(aes128_internal::store().encryption, own.schedule().encryption,
                             kRoundKeyBytes));
    EXPECT_EQ(0, std::memcmp(aes128_internal::store().decryption, own.schedule().decryption,
                             kRoundKeyBytes));
  }
}

// A KeySchedule holds the FIPS-197 schedule of its key, and its destructor
// zeroes the round keys and the prepared forms its expansion wrote. The object
// is built in storage the test owns, so the bytes can be read after the
// destructor has run.
TEST(OwnSchedule, KeyScheduleIsZeroOnceDestroyed) {
  using aes128_internal::Schedule;
  const Bytes expected = from_hex(
      "2b7e151628aed2a6abf7158809cf4f3ca0fafe1788542cb123a339392a6c7605"
      "f2c295f27a96b9435935807a7359f67f3d80477d4716fe3e1e237e446d7a883b"
      "ef44a541a8525b7fb671253bdb0bad00d4d1c6f87c839d87caf2b8bc11f915bc"
      "6d88a37a110b3efddbf98641ca0093fd4e54f70e5f5fc9f384a64fb24ea6dc4f"
      "ead27321b58dbad2312bf5607f8d292fac7766f319fadc2128d12941575c006e"
      "d014f9a8c9ee2589e13f0cc8b6630ca6");  // FIPS-197 A.1
  for (auto uses : {aes128_internal::kRoundKeysOnly, aes128_internal::kEncryption,
                    aes128_internal::kDecryption, aes128_internal::kBoth}) {
    SCOPED_TRACE("uses " + std::to_string(uses));
    alignas(KeySchedule) std::uint8_t storage[sizeof(KeySchedule)];
    std::fill(std::begin(storage), std::end(storage), 0xee);
    KeySchedule *schedule = new (storage) KeySchedule(kOwnKey.data(), uses);
    EXPECT_EQ(Bytes(schedule->round_keys(), schedule->round_keys() + kRoundKeyBytes), expected);
    const unsigned prepared = schedule->schedule().prepared;
    EXPECT_EQ(prepared & ~static_cast<unsigned>(uses), 0u) << "prepared what was not asked for";
    schedule->~KeySchedule();
    const auto &bytes = *reinterpret_cast<const Schedule *>(storage);
    const auto zero = [](const std::uint8_t(&form)[kRoundKeyBytes]) {
      return std::all_of(std::begin(form), std::end(form), [](std::uint8_t b) { return b == 0; });
    };
    EXPECT_TRUE(zero(bytes.round_keys));
    EXPECT_TRUE(!(prepared & aes128_internal::kEncryption) || zero(bytes.encryption));
    EXPECT_TRUE(!(prepared & aes128_internal::kDecryption) || zero(bytes.decryption));
  }
}

}  // namespace
}  // namespace aes_test
