#!/bin/sh
# qemu_count_aes.sh BUILD_DIR QEMU SYSROOT [BYTES] - instructions per byte of
# the AES-128 engine in a cross build, counted under qemu-user: with one
# instruction per translation block and block chaining off, qemu logs every
# guest instruction it executes. The count of the do-nothing run is
# subtracted. Emulation counts are indicative only. Also prints the engine's
# code size (.text of the aes128 object).
#
# As with callgrind_aes.sh, the figures come for BUILD_DIR and for a
# MinSizeRel build with the same toolchain, configured once in MINSIZE_DIR
# (default BUILD_DIR/aes-minsizerel; MINSIZE_DIR=none leaves it out). The
# harness is brought up to date in both CMake build directories first.
#   bench/qemu_count_aes.sh build-aarch64 qemu-aarch64 /usr/aarch64-linux-gnu
set -eu
if [ $# -lt 3 ]; then
  echo "usage: [MINSIZE_DIR=DIR|none] $0 BUILD_DIR QEMU SYSROOT [BYTES]" >&2
  exit 2
fi
build=${1%/}
qemu=$2
sysroot=$3
bytes=${4:-16384}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# cache, pick_minsize, build_minsize and build_harness (logs go into $tmp).
# shellcheck source=bench/aes_build_dirs.sh
. "$(dirname "$0")/aes_build_dirs.sh"

# Guest instructions of one harness run of build directory $1; the log goes
# straight to the count instead of to a file (some 200 MB for 16 KiB).
count() {
  { "$qemu" -L "$sysroot" -singlestep -d nochain,exec -D /dev/fd/3 \
      "$1/aes_callgrind_harness" "$2" "$bytes" 3>&1 >/dev/null 2>"$tmp/$2.err" ||
      echo "failed $?"; } |
    awk '/^Trace/ { n++ } /^failed/ { status = $2 } END { print n + 0, status + 0 }' >"$tmp/$2.count"
  read -r n status <"$tmp/$2.count"
  if [ "$status" -ne 0 ]; then
    echo "$0: $1/aes_callgrind_harness $2 failed under $qemu (status $status)" >&2
    cat "$tmp/$2.err" >&2
    exit 1
  fi
  echo "$n"
}

# Prints "encrypt decrypt text" for build directory $1.
figures() {
  if [ ! -x "$1/aes_callgrind_harness" ]; then
    echo "$0: $1/aes_callgrind_harness not found (build target aes_callgrind_harness)" >&2
    exit 1
  fi
  object=$1/src/CMakeFiles/aes128.dir/aes/aes128.cpp.o
  text=-
  [ ! -f "$object" ] || text=$(size -A "$object" | awk '$1 == ".text" { print $2 }')
  n=$(count "$1" none-cipher)
  e=$(count "$1" encrypt)
  d=$(count "$1" decrypt)
  awk -v n="$n" -v e="$e" -v d="$d" -v b="$bytes" -v t="$text" \
    'BEGIN { printf "%.2f %.2f %s\n", (e - n) / b, (d - n) / b, t }'
}

type=$(cache "$build" CMAKE_BUILD_TYPE)
pick_minsize "$build"
[ ! -f "$build/CMakeCache.txt" ] || build_harness "$build"
main=$(figures "$build")
small=
if [ -n "$minsize" ]; then
  build_minsize "$build" "$minsize"
  small=$(figures "$minsize")
fi

awk -v main="$main" -v small="$small" -v type="${type:-$build}" -v b="$bytes" 'BEGIN {
  split(main, m, " ")
  if (small == "") {
    printf "encrypt       %7.2f instructions/byte  (%d bytes ECB, in place)\n", m[1], b
    printf "decrypt       %7.2f instructions/byte\n", m[2]
    printf "engine .text  %7s bytes              (aes128 object)\n", m[3]
    exit
  }
  split(small, s, " ")
  printf "%-13s %14s %11s  %s\n", "", type, "MinSizeRel", "ratio"
  row("encrypt", "%.2f", 1, sprintf("instructions/byte  (%d bytes ECB, in place)", b))
  row("decrypt", "%.2f", 2, "instructions/byte")
  row("engine .text", "%d", 3, "bytes              (aes128 object)")
}
function num(fmt, v) { return v == "-" ? v : sprintf(fmt, v) }
function row(label, fmt, k, unit,   r) {
  r = (m[k] + 0 > 0 && s[k] != "-") ? sprintf("%.2f", s[k] / m[k]) : "-"
  printf "%-13s %14s %11s  %5s  %s\n", label, num(fmt, m[k]), num(fmt, s[k]), r, unit
}'
