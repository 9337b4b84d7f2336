#!/bin/sh
# callgrind_aes.sh BUILD_DIR - instruction counts of the AES-128 engine.
# Prints instructions per byte of one 1 MiB in-place ECB encryption and
# decryption, and instructions per key expansion (AES_Init), each as the
# difference between the harness running the operation and running a
# do-nothing stand-in after the same setup; and the engine's code size
# (.text of the aes128 objects: the glue and portable path, and each path's).
#
# The figures are given for BUILD_DIR (normally RelWithDebInfo, -O2) and, as
# device SDKs often build with -Os, for a MinSizeRel build with the same
# compiler and toolchain: configured once in MINSIZE_DIR (default
# BUILD_DIR/aes-minsizerel; MINSIZE_DIR=none leaves it out). The harness is
# brought up to date in both CMake build directories first.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: [MINSIZE_DIR=DIR|none] $0 BUILD_DIR" >&2
  exit 2
fi
build=${1%/}
command -v valgrind >/dev/null || { echo "$0: valgrind not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# cache, pick_minsize, build_minsize and build_harness (logs go into $tmp).
# shellcheck source=bench/aes_build_dirs.sh
. "$(dirname "$0")/aes_build_dirs.sh"

# Harness and engine object of build directory $1 (not looking into $2).
find_built() {
  [ -d "$1" ] || { echo "$0: $1: no such directory" >&2; exit 1; }
  if [ -x "$1/aes_callgrind_harness" ]; then
    harness=$1/aes_callgrind_harness
  else
    harness=$(find "$1" -path "$2" -prune -o -name aes_callgrind_harness -type f -perm -u+x -print |
      head -n 1)
  fi
  if [ -z "$harness" ]; then
    echo "$0: aes_callgrind_harness not found under $1 (build target aes_callgrind_harness)" >&2
    exit 1
  fi
  object=$1/src/CMakeFiles/aes128.dir/aes/aes128.cpp.o
  [ -f "$object" ] ||
    object=$(find "$1" -path "$2" -prune -o -path '*aes128.dir/*' -name '*.o' -print | head -n 1)
}

# Total instructions (Ir) of one harness run.
ir() {
  name=$1; shift
  valgrind --tool=callgrind --callgrind-out-file="$tmp/$name.out" "$run" "$@" \
    >/dev/null 2>"$tmp/$name.log" || { cat "$tmp/$name.log" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$tmp/$name.out"
}

bytes=1048576
inits=10000

# Prints "encrypt decrypt key-expansion text" for build directory $1.
figures() {
  find_built "$1" "$2"
  # Counting needs no debug information, and this valgrind cannot read every
  # DWARF version a compiler may emit (Clang's DWARF 5), so run a stripped copy.
  run=$harness
  if command -v objcopy >/dev/null && objcopy --strip-debug "$harness" "$tmp/harness" 2>/dev/null; then
    run=$tmp/harness
  fi
  text=-
  # shellcheck disable=SC2046  # the engine's objects, one word each
  [ -z "$object" ] ||
    text=$(size -A $(dirname "$object")/*.o | awk '$1 == ".text" { s += $2 } END { print s }')
  n=$(ir none-cipher none-cipher)
  e=$(ir encrypt encrypt)
  d=$(ir decrypt decrypt)
  ni=$(ir none-init none-init $inits)
  i=$(ir init init $inits)
  awk -v n="$n" -v e="$e" -v d="$d" -v ni="$ni" -v i="$i" -v t="$text" \
      -v bytes="$bytes" -v inits="$inits" 'BEGIN {
    printf "%.2f %.2f %.1f %s\n", (e - n) / bytes, (d - n) / bytes, (i - ni) / inits, t
  }'
}

type=$(cache "$build" CMAKE_BUILD_TYPE)
pick_minsize "$build"
[ ! -f "$build/CMakeCache.txt" ] || build_harness "$build"
main=$(figures "$build" "${minsize:-$build/aes-minsizerel}")
small=
if [ -n "$minsize" ]; then
  build_minsize "$build" "$minsize"
  small=$(figures "$minsize" "$minsize/aes-minsizerel")
fi

awk -v main="$main" -v small="$small" -v type="${type:-$build}" \
    -v bytes="$bytes" -v inits="$inits" 'BEGIN {
  split(main, m, " ")
  if (small == "") {
    printf "encrypt        %8.2f instructions/byte  (1 MiB ECB, in place)\n", m[1]
    printf "decrypt        %8.2f instructions/byte  (1 MiB ECB, in place)\n", m[2]
    printf "key expansion  %8.1f instructions       (AES_Init, mean of %d)\n", m[3], inits
    printf "engine .text   %8s bytes              (aes128 objects)\n", m[4]
    exit
  }
  split(small, s, " ")
  printf "%-14s %14s %11s  %s\n", "", type, "MinSizeRel", "ratio"
  row("encrypt", "%.2f", 1, "instructions/byte  (1 MiB ECB, in place)")
  row("decrypt", "%.2f", 2, "instructions/byte  (1 MiB ECB, in place)")
  row("key expansion", "%.1f", 3, sprintf("instructions       (AES_Init, mean of %d)", inits))
  row("engine .text", "%d", 4, "bytes              (aes128 objects)")
}
function num(fmt, v) { return v == "-" ? v : sprintf(fmt, v) }
function row(label, fmt, k, unit,   r) {
  r = (m[k] + 0 > 0 && s[k] != "-") ? sprintf("%.2f", s[k] / m[k]) : "-"
  printf "%-14s %14s %11s  %5s  %s\n", label, num(fmt, m[k]), num(fmt, s[k]), r, unit
}'
