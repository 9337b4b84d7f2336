#!/bin/sh
# callgrind_pkcs7_method.sh BUILD_DIR [N] - instructions of one
# aes128Pkcs7PaddingEncode and one aes128Pkcs7PaddingDecode of a 16-byte
# message, called from a script in the built qjs (BUILD_DIR/qjs importing
# BUILD_DIR/commonClass.so), on the hardware AES path (COMMONCLASS_AES, which
# the caller may set to another path).
#
# Each figure is the difference between two runs of one script under
# callgrind, divided by N (default 20000): the loop calling the method N
# times, and the same loop with an empty body after the same setup (module
# import, instance, key and message buffers). It is the whole cost of a call
# as a script sees it: the engine's call into the module, argument reading,
# key schedule, padding, cipher, the result ArrayBuffer, and freeing it
# when the script drops it. Decoding deciphers its argument in place, so
# both of its loops copy the ciphertext first (ct.slice(0)) and only the
# call is counted.
#
# Instruction counts repeat from run to run whatever else the machine runs;
# they are no wall times.
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: [COMMONCLASS_AES=PATH] $0 BUILD_DIR [N]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
n=${2:-20000}
command -v valgrind >/dev/null || { echo "$0: valgrind not found" >&2; exit 1; }
for f in qjs commonClass.so; do
  [ -f "$build/$f" ] || { echo "$0: $build/$f not found (build the default target)" >&2; exit 1; }
done
export COMMONCLASS_AES="${COMMONCLASS_AES:-hardware}"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# script NAME BODY: a script whose loop runs BODY (JavaScript) N times.
script() {
  cat >"$tmp/$1.mjs" <<EOF
import { commonClass } from "$build/commonClass.so";
const c = new commonClass();
const key = new Uint8Array(16).map((_, i) => i * 17 + 3).buffer;
const data = new Uint8Array(16).map((_, i) => i * 29 + 1).buffer;
const ct = c.aes128Pkcs7PaddingEncode(data, key);
if (ct.byteLength !== 32) throw new Error("unexpected ciphertext length " + ct.byteLength);
for (let i = 0; i < $n; i++) {
  $2
}
EOF
}

# Total instructions (Ir) of one run of script $1.
ir() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/$1.out" "$build/qjs" "$tmp/$1.mjs" \
    >/dev/null 2>"$tmp/$1.log" || { cat "$tmp/$1.log" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$tmp/$1.out"
}

script encode_empty ""
script encode "c.aes128Pkcs7PaddingEncode(data, key);"
script decode_empty "const d = ct.slice(0);"
script decode "const d = ct.slice(0); c.aes128Pkcs7PaddingDecode(d, key);"

enc_empty=$(ir encode_empty)
enc=$(ir encode)
dec_empty=$(ir decode_empty)
dec=$(ir decode)

echo "PKCS#7 methods, 16-byte message, path $COMMONCLASS_AES, $n calls each (net instructions per call)"
awk -v a="$enc" -v b="$enc_empty" -v n="$n" 'BEGIN { printf "  aes128Pkcs7PaddingEncode  %8.0f\n", (a - b) / n }'
awk -v a="$dec" -v b="$dec_empty" -v n="$n" 'BEGIN { printf "  aes128Pkcs7PaddingDecode  %8.0f\n", (a - b) / n }'
