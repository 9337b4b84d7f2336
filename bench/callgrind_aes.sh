#!/bin/sh
# callgrind_aes.sh BUILD_DIR - instruction counts of the AES-128 engine.
# Prints instructions per byte of one 1 MiB in-place ECB encryption and
# decryption, and instructions per key expansion (AES_Init), each as the
# difference between the harness running the operation and running a
# do-nothing stand-in after the same setup.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
harness=$1/aes_callgrind_harness
[ -x "$harness" ] || harness=$(find "$1" -name aes_callgrind_harness -type f -perm -u+x | head -n 1)
if [ -z "$harness" ] || [ ! -x "$harness" ]; then
  echo "$0: aes_callgrind_harness not found under $1 (build target aes_callgrind_harness)" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "$0: valgrind not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# Counting needs no debug information, and this valgrind cannot read every
# DWARF version a compiler may emit (Clang's DWARF 5), so run a stripped copy.
if command -v objcopy >/dev/null && objcopy --strip-debug "$harness" "$tmp/harness" 2>/dev/null; then
  harness=$tmp/harness
fi

# Total instructions (Ir) of one harness run.
ir() {
  name=$1; shift
  valgrind --tool=callgrind --callgrind-out-file="$tmp/$name.out" "$harness" "$@" \
    >/dev/null 2>"$tmp/$name.log" || { cat "$tmp/$name.log" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$tmp/$name.out"
}

bytes=1048576
inits=10000
none_cipher=$(ir none-cipher none-cipher)
enc=$(ir encrypt encrypt)
dec=$(ir decrypt decrypt)
none_init=$(ir none-init none-init $inits)
init=$(ir init init $inits)

awk -v n="$none_cipher" -v e="$enc" -v d="$dec" -v ni="$none_init" -v i="$init" \
    -v bytes="$bytes" -v inits="$inits" 'BEGIN {
  printf "encrypt        %8.2f instructions/byte  (1 MiB ECB, in place)\n", (e - n) / bytes
  printf "decrypt        %8.2f instructions/byte  (1 MiB ECB, in place)\n", (d - n) / bytes
  printf "key expansion  %8.1f instructions       (AES_Init, mean of %d)\n", (i - ni) / inits, inits
}'
