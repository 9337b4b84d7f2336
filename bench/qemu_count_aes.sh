#!/bin/sh
# qemu_count_aes.sh BUILD_DIR QEMU SYSROOT [BYTES] - instructions per byte of
# the AES-128 engine in a cross build, counted under qemu-user: with one
# instruction per translation block and block chaining off, qemu logs every
# guest instruction it executes. The count of the do-nothing run is
# subtracted. Emulation counts are indicative only.
#   bench/qemu_count_aes.sh build-aarch64 qemu-aarch64 /usr/aarch64-linux-gnu
set -eu
if [ $# -lt 3 ]; then
  echo "usage: $0 BUILD_DIR QEMU SYSROOT [BYTES]" >&2
  exit 2
fi
harness=$1/aes_callgrind_harness
qemu=$2
sysroot=$3
bytes=${4:-16384}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

count() {
  # qemu may crash on exit in this mode after the work is done; the log
  # holds every instruction up to there.
  "$qemu" -L "$sysroot" -singlestep -d nochain,exec -D "$tmp/$1.log" "$harness" "$1" "$bytes" \
    >/dev/null 2>&1 || true
  grep -c '^Trace' "$tmp/$1.log"
}

none=$(count none-cipher)
enc=$(count encrypt)
dec=$(count decrypt)
awk -v n="$none" -v e="$enc" -v d="$dec" -v b="$bytes" 'BEGIN {
  printf "encrypt  %7.2f instructions/byte  (%d bytes ECB, in place)\n", (e - n) / b, b
  printf "decrypt  %7.2f instructions/byte\n", (d - n) / b
}'
