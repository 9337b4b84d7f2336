#!/bin/bash
# aes_tuning.sh [TARGET...] - the portable AES path's instruction counts on
# each target, as the tree builds it and with each of its tuning choices
# undone, at -O2 and -Os (device builds use either): instructions per byte of
# a 16 KiB in-place encryption and decryption, of one key expansion
# (AES_Init), and of a 16-byte message with its key expansion. TARGETs:
# x86-64 (callgrind), aarch64 and armhf (qemu-user's log of executed guest
# instructions, indicative only, with Debian's cross compilers); all three by
# default.
#
# The choices it checks:
#   vectorize  the engine is built with the auto-vectorizers off
#              (src/CMakeLists.txt); "vectorize" builds it with them on.
#   inline     the round helpers are forced inline (AES_INLINE in
#              src/aes/aes128.cpp); "inline" makes them plain inline.
# The engine's files are compiled here directly, with the flags
# src/CMakeLists.txt gives them, so that no project configure is needed.
#   bench/aes_tuning.sh
#   bench/aes_tuning.sh aarch64 armhf
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(x86-64 aarch64 armhf)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# build DIR TARGET OPT VARIANT: the harness against the engine of src/aes,
# with VARIANT's choice undone, into DIR/harness.
build() {
  local dir=$1 target=$2 opt=$3 variant=$4 cxx src=$root/src/aes
  case $target in
    x86-64) cxx=g++ ;;
    aarch64) cxx=aarch64-linux-gnu-g++ ;;
    armhf) cxx=arm-linux-gnueabihf-g++ ;;
    *) echo "unknown target $target (x86-64, aarch64, armhf)" >&2; exit 2 ;;
  esac
  mkdir -p "$dir/src"
  cp "$src"/*.cpp "$src"/*.h "$dir/src/"
  local flags=(-std=c++17 -fno-exceptions -fno-rtti -fvisibility=hidden -fPIC
               "-I$root/include" "-I$dir/src")
  [ "$variant" = vectorize ] || flags+=(-fno-tree-vectorize)
  if [ "$variant" = inline ]; then
    sed -i 's/^#define AES_INLINE inline __attribute__((always_inline))$/#define AES_INLINE inline/' \
      "$dir/src/aes128.cpp"
    grep -q '^#define AES_INLINE inline$' "$dir/src/aes128.cpp" ||
      { echo "aes_tuning.sh: AES_INLINE not found in aes128.cpp" >&2; exit 1; }
  fi
  local f o objs=()
  for f in "$dir"/src/*.cpp; do
    o=$opt
    [ "$(basename "$f")" = aes128_vperm_x86.cpp ] && o=-Os  # as src/CMakeLists.txt builds it
    "$cxx" "${flags[@]}" "$o" -c "$f" -o "$f.o"
    objs+=("$f.o")
  done
  "$cxx" -std=c++17 -O2 "-I$root/include" -c "$root/bench/aes_callgrind_harness.cpp" -o "$dir/h.o"
  "$cxx" "$dir/h.o" "${objs[@]}" -o "$dir/harness"
}

# count DIR TARGET ARGS...: instructions of one harness run on the portable path.
count() {
  local dir=$1 target=$2
  shift 2
  case $target in
    x86-64)
      COMMONCLASS_AES=portable valgrind --tool=callgrind --callgrind-out-file="$dir/cg" \
        "$dir/harness" "$@" >/dev/null 2>&1
      awk '/^(summary|totals):/ { print $2; exit }' "$dir/cg" ;;
    aarch64 | armhf)
      local qemu=qemu-aarch64 sysroot=/usr/aarch64-linux-gnu
      [ "$target" = armhf ] && qemu=qemu-arm sysroot=/usr/arm-linux-gnueabihf
      COMMONCLASS_AES=portable "$qemu" -L "$sysroot" -singlestep -d nochain,exec -D /dev/fd/3 \
        "$dir/harness" "$@" 3>&1 >/dev/null | grep -c '^Trace' ;;
  esac
}

bytes=16384
keys=200
printf '%-8s %-4s %-10s %8s %8s %8s %9s\n' target opt build enc/B dec/B "key exp" "16 B msg"
for target in "${targets[@]}"; do
  for opt in -O2 -Os; do
    for variant in tree vectorize inline; do
      dir=$tmp/$target$opt$variant
      build "$dir" "$target" "$opt" "$variant"
      n=$(count "$dir" "$target" none-cipher $bytes)
      e=$(count "$dir" "$target" encrypt $bytes)
      d=$(count "$dir" "$target" decrypt $bytes)
      ni=$(count "$dir" "$target" none-init $keys)
      i=$(count "$dir" "$target" init $keys)
      nm=$(count "$dir" "$target" none-message 16 $keys)
      m=$(count "$dir" "$target" message 16 $keys)
      awk -v t="$target" -v o="$opt" -v v="$variant" -v n="$n" -v e="$e" -v d="$d" -v b=$bytes \
          -v ni="$ni" -v i="$i" -v nm="$nm" -v m="$m" -v k=$keys 'BEGIN {
        printf "%-8s %-4s %-10s %8.2f %8.2f %8.0f %9.0f\n", t, o, v, (e - n) / b, (d - n) / b,
               (i - ni) / k, (m - nm) / k
      }'
    done
  done
done
echo "(tree: as the tree builds it; vectorize: auto-vectorizers on; inline: helpers not forced inline)"
