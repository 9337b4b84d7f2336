#!/bin/sh
# aes_vs_openssl.sh BUILD_DIR [REPETITIONS] - wall time of the vector path
# against OpenSSL's vector-permute AES (its code for CPUs without AES-NI),
# 64 KiB ECB encryption and decryption in place, in one process: aes_bench's
# Ecb64K/* benchmarks, repetitions interleaved at random, OpenSSL kept off
# AES-NI with OPENSSL_ia32cap. Prints the medians and vector / OpenSSL per
# direction (below 1: the vector path is faster), and OpenSSL's median with
# AES-NI for comparison, which shows the mask took effect. Needs aes_bench
# built with OpenSSL (x86-64 only: the mask is an x86 capability word).
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [REPETITIONS]" >&2; exit 2; }
build=${1%/}
reps=${2:-15}
[ -n "${NO_BUILD:-}" ] || cmake --build "$build" --target aes_bench >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# Median times (ns per 64 KiB call) as "name time" lines.
medians() {
  "$build/aes_bench" --benchmark_filter="$1" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"?$/ { n = $1; gsub(/"/, "", n); sub(/_median$/, "", n); print n, $3 }'
}

# Bit 57 of the capability word is AES-NI (CPUID.1:ECX bit 25).
OPENSSL_ia32cap="~0x200000000000000" medians '^Ecb64K/' >"$tmp/vpaes"
[ -s "$tmp/vpaes" ] || { echo "$0: no Ecb64K benchmarks in $build/aes_bench (OpenSSL, vector path?)" >&2; exit 1; }
medians '^Ecb64K/openssl/' >"$tmp/aesni"
awk -v reps="$reps" '
  FNR == NR { t[$1] = $2; next }
  { ni[$1] = $2 }
  END {
    printf "64 KiB ECB, median of %d interleaved repetitions (ns per call)\n", reps
    printf "%-8s %12s %14s %10s %16s\n", "", "vector", "OpenSSL vpaes", "ratio", "OpenSSL AES-NI"
    split("encrypt decrypt", d, " ")
    for (i = 1; i <= 2; ++i) {
      v = t["Ecb64K/vector/" d[i] "/65536"]; o = t["Ecb64K/openssl/" d[i]]
      printf "%-8s %12.0f %14.0f %10.2f %16.0f\n", d[i], v, o, (o > 0 ? v / o : 0),
        ni["Ecb64K/openssl/" d[i]]
    }
  }' "$tmp/vpaes" "$tmp/aesni"
