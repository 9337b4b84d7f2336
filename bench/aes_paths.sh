#!/bin/sh
# aes_paths.sh BUILD_DIR [EMULATOR SYSROOT] - the AES-128 engine's paths side
# by side: for each path this CPU runs (COMMONCLASS_AES), instructions per
# byte of a 1 MiB in-place ECB encryption and decryption, and of a 16- and a
# 256-byte message with its key expansion (AES_Init), and of a 16-byte
# message's PKCS#7 encode and decode as the methods do them (a schedule of
# the call's own, padding, two blocks), each as the difference
# between the harness doing it and a do-nothing stand-in after the same
# setup. Counted by callgrind natively; with an emulator (qemu-aarch64,
# qemu-arm) and its sysroot, by qemu's log of executed guest instructions
# (indicative only). Then the wall times from aes_bench (Path/*) where it
# runs natively.
#   bench/aes_paths.sh build
#   bench/aes_paths.sh build-aarch64 qemu-aarch64 /usr/aarch64-linux-gnu
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [EMULATOR SYSROOT]" >&2; exit 2; }
build=${1%/}
emulator=${2:-}
sysroot=${3:-}
harness=$build/aes_callgrind_harness
cmake --build "$build" --target aes_callgrind_harness aes_bench >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

count() {  # count ARGS...: guest instructions of one harness run
  if [ -n "$emulator" ]; then
    "$emulator" -L "$sysroot" -singlestep -d nochain,exec -D "$tmp/log" "$harness" "$@" \
      >/dev/null
    grep -c '^Trace' "$tmp/log"
  else
    valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" "$harness" "$@" >/dev/null 2>&1
    awk '/^(summary|totals):/ { print $2; exit }' "$tmp/cg"
  fi
}

mib=1048576
big=$mib
messages=2000
if [ -n "$emulator" ]; then big=16384; messages=200; fi  # emulation logs every instruction
printf '%-9s %9s %9s %11s %11s %11s %11s\n' path "enc/B" "dec/B" "16 B msg" "256 B msg" \
  "pkcs7 enc" "pkcs7 dec"
for path in hardware vector portable; do
  export COMMONCLASS_AES=$path
  n=$(count none-cipher $big); e=$(count encrypt $big); d=$(count decrypt $big)
  m16n=$(count none-message 16 $messages); m16=$(count message 16 $messages)
  m256n=$(count none-message 256 $messages); m256=$(count message 256 $messages)
  pn=$(count none-pkcs7 16 $messages)
  pe=$(count pkcs7-encode 16 $messages); pd=$(count pkcs7-decode 16 $messages)
  awk -v p="$path" -v n="$n" -v e="$e" -v d="$d" -v b="$big" -v k="$messages" \
      -v a="$m16n" -v a1="$m16" -v c="$m256n" -v c1="$m256" \
      -v pn="$pn" -v pe="$pe" -v pd="$pd" 'BEGIN {
    printf "%-9s %9.2f %9.2f %11.0f %11.0f %11.0f %11.0f\n", p, (e - n) / b, (d - n) / b,
      (a1 - a) / k, (c1 - c) / k, (pe - pn) / k, (pd - pn) / k
  }'
done
unset COMMONCLASS_AES
echo "(a path the CPU lacks runs the best one below it; see aes_bench's Path/* names)"
if [ -z "$emulator" ]; then
  "$build/aes_bench" --benchmark_filter='^Path/' --benchmark_min_time=0.2 2>/dev/null
fi
