// aes_bench - Google Benchmark timings of the AES-128 engine: 1 MiB ECB
// encryption and decryption in place, key expansion, PKCS#7 padding, and a
// PKCS#7 round trip per call with a schedule of the call's own or the store;
// and, side by side in one process, each path the CPU can run (Path/<name>):
// 1 MiB, and 16- and 256-byte messages with their key expansion. Built with
// OpenSSL, also 64 KiB ECB through the vector path and through OpenSSL's
// EVP aes-128-ecb (Ecb64K/<vector|openssl>/<encrypt|decrypt>), for
// bench/aes_vs_openssl.sh, which runs them interleaved.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "aes128_internal.h"
#include "aes128_paths.h"
#include "commonclass/aes128.h"

#if defined(AES_BENCH_OPENSSL)
#include <openssl/evp.h>
#endif

namespace {

constexpr std::uint32_t kMessageBytes = 1u << 20;
constexpr std::uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                   0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

std::vector<std::uint8_t> Message(std::uint32_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::uint32_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return m;
}

void BM_Encrypt1MiB(benchmark::State &state) {
  AES_Init(kKey);
  std::vector<std::uint8_t> buf = Message(kMessageBytes);
  for (auto _ : state) {
    AES_Encrypt(buf.data(), buf.data(), kMessageBytes, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessageBytes);
}
BENCHMARK(BM_Encrypt1MiB);

void BM_Decrypt1MiB(benchmark::State &state) {
  AES_Init(kKey);
  std::vector<std::uint8_t> buf = Message(kMessageBytes);
  for (auto _ : state) {
    AES_Decrypt(buf.data(), buf.data(), kMessageBytes, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessageBytes);
}
BENCHMARK(BM_Decrypt1MiB);

void BM_KeyExpansion(benchmark::State &state) {
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = kKey[i];
  for (auto _ : state) {
    ++key[0];
    benchmark::DoNotOptimize(key);
    AES_Init(key);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KeyExpansion);

// Padding a message of state.range(0) bytes in a buffer with room for it.
void BM_AddPkcs7Padding(benchmark::State &state) {
  const auto len = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> buf = Message((len / 16 + 1) * 16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(AES_add_pkcs7Padding(buf.data(), len));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AddPkcs7Padding)->Arg(0)->Arg(15)->Arg(300)->Arg(kMessageBytes);

// Checking and removing the padding of a padded buffer of state.range(0) bytes.
void BM_DeletePkcs7Padding(benchmark::State &state) {
  const auto len = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> buf = Message(len + 16);
  const auto padded = static_cast<std::uint32_t>(AES_add_pkcs7Padding(buf.data(), len));
  for (auto _ : state) benchmark::DoNotOptimize(AES_delete_pkcs7Padding(buf.data(), padded));
}
BENCHMARK(BM_DeletePkcs7Padding)->Arg(0)->Arg(15)->Arg(300)->Arg(kMessageBytes);

// One encode and decode of a state.range(0)-byte message, as a pair of PKCS#7
// method calls does it below the script layer: copy, pad, encrypt, decrypt,
// unpad, each call with its own key expansion. OwnSchedule is the methods'
// way (a KeySchedule on the stack, wiped at the end of each call); Store the
// native routines' (AES_Init, then AES_Encrypt / AES_Decrypt).
template <bool kOwnSchedule>
void Pkcs7RoundTrip(benchmark::State &state) {
  const auto len = static_cast<std::uint32_t>(state.range(0));
  const std::vector<std::uint8_t> message = Message(len);
  std::vector<std::uint8_t> buf((len / 16 + 1) * 16);
  for (auto _ : state) {
    std::memcpy(buf.data(), message.data(), len);
    const auto padded = static_cast<std::uint32_t>(AES_add_pkcs7Padding(buf.data(), len));
    if (kOwnSchedule) {
      const aes128_internal::KeySchedule encode(kKey, aes128_internal::kEncryption);
      aes128_internal::encrypt_with(encode.schedule(), buf.data(), buf.data(), padded);
    } else {
      AES_Init(kKey);
      AES_Encrypt(buf.data(), buf.data(), padded, nullptr);
    }
    benchmark::ClobberMemory();
    if (kOwnSchedule) {
      const aes128_internal::KeySchedule decode(kKey, aes128_internal::kDecryption);
      aes128_internal::decrypt_with(decode.schedule(), buf.data(), buf.data(), padded);
    } else {
      AES_Init(kKey);
      AES_Decrypt(buf.data(), buf.data(), padded, nullptr);
    }
    benchmark::DoNotOptimize(AES_delete_pkcs7Padding(buf.data(), padded));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * len);
}

void BM_Pkcs7RoundTripOwnSchedule(benchmark::State &state) { Pkcs7RoundTrip<true>(state); }
void BM_Pkcs7RoundTripStore(benchmark::State &state) { Pkcs7RoundTrip<false>(state); }
BENCHMARK(BM_Pkcs7RoundTripOwnSchedule)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Pkcs7RoundTripStore)->Arg(16)->Arg(1024)->Arg(65536);

// One path directly: a message of state.range(0) bytes enciphered (decrypt:
// deciphered) in place, with its key expanded first when expand is set.
void BM_Path(benchmark::State &state, const aes128_internal::Path *path, bool decrypt,
             bool expand) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> buf = Message(static_cast<std::uint32_t>(bytes));
  aes128_internal::Schedule schedule;
  const aes128_internal::Uses uses =
      decrypt ? aes128_internal::kDecryption : aes128_internal::kEncryption;
  // A different key each time, read from a table; the last ciphertext picks
  // the next, so that each message waits for the one before, as a script's
  // calls do: the figure is one message's latency, key setup included, not
  // the throughput of many overlapping ones. (Changing a key in place, a byte
  // store then the 16-byte load, would stall each call on store forwarding.)
  constexpr std::size_t kKeys = 64;
  std::vector<std::uint8_t> keys(16 * kKeys);
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = static_cast<std::uint8_t>(kKey[i % 16] + i / 16);
  path->expand(keys.data(), schedule, uses);
  const std::size_t blocks = bytes / 16;
  for (auto _ : state) {
    if (expand) {
      const std::uint8_t *key = keys.data() + 16 * (buf[0] % kKeys);
      path->expand(key, schedule, uses);
    }
    (decrypt ? path->decrypt : path->encrypt)(schedule, buf.data(), buf.data(), blocks);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

#if defined(AES_BENCH_OPENSSL)
constexpr std::size_t kEcbBytes = 64 * 1024;

// OpenSSL's aes-128-ecb without padding, in place, one EVP_CipherUpdate per
// iteration on a context set up once (OpenSSL picks its implementation from
// the CPU and OPENSSL_ia32cap when the cipher is first fetched).
void BM_OpensslEcb(benchmark::State &state, bool decrypt) {
  std::vector<std::uint8_t> buf = Message(kEcbBytes);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr ||
      EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr, decrypt ? 0 : 1) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    state.SkipWithError("EVP aes-128-ecb unavailable");
    return;
  }
  for (auto _ : state) {
    int out = 0;
    if (EVP_CipherUpdate(ctx, buf.data(), &out, buf.data(), static_cast<int>(kEcbBytes)) != 1 ||
        out != static_cast<int>(kEcbBytes)) {
      state.SkipWithError("EVP_CipherUpdate failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEcbBytes);
}

void RegisterEcb64K(const aes128_internal::Path *vector) {
  for (const bool decrypt : {false, true}) {
    const std::string what = decrypt ? "/decrypt" : "/encrypt";
    benchmark::RegisterBenchmark(("Ecb64K/vector" + what).c_str(), BM_Path, vector, decrypt, false)
        ->Arg(kEcbBytes);
    benchmark::RegisterBenchmark(("Ecb64K/openssl" + what).c_str(), BM_OpensslEcb, decrypt);
  }
}
#endif

}  // namespace

int main(int argc, char **argv) {
  const aes128_internal::Path *paths[] = {aes128_internal::choose_path("hardware"),
                                          aes128_internal::choose_path("vector"),
                                          aes128_internal::portable_path()};
  const aes128_internal::Path *last = nullptr;
  for (const aes128_internal::Path *p : paths) {
    if (p == last) continue;  // the CPU lacks the one asked for
    last = p;
    const std::string name = std::string("Path/") + p->name;
    benchmark::RegisterBenchmark((name + "/encrypt").c_str(), BM_Path, p, false, false)
        ->Arg(kMessageBytes);
    benchmark::RegisterBenchmark((name + "/decrypt").c_str(), BM_Path, p, true, false)
        ->Arg(kMessageBytes);
    benchmark::RegisterBenchmark((name + "/message").c_str(), BM_Path, p, false, true)
        ->Arg(16)
        ->Arg(256);
  }
#if defined(AES_BENCH_OPENSSL)
  const aes128_internal::Path *vector = aes128_internal::choose_path("vector");
  if (std::strcmp(vector->name, "vector") == 0) RegisterEcb64K(vector);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
