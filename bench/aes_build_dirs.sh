# shellcheck shell=sh disable=SC2154
# Build-directory helpers shared by callgrind_aes.sh and qemu_count_aes.sh,
# sourced by them; their logs go into the caller's $tmp.

# Value of a variable in the CMake cache of build directory $1.
cache() { [ ! -f "$1/CMakeCache.txt" ] || sed -n "s/^$2:[^=]*=//p" "$1/CMakeCache.txt"; }

# Configures (once) MinSizeRel directory $2 and builds the harness there, with
# the source, generator, compilers, toolchain file and benchmark library of
# build directory $1.
build_minsize() {
  from=$1 dir=$2
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    set -- -S "$(cache "$from" CMAKE_HOME_DIRECTORY)" -B "$dir" -G "$(cache "$from" CMAKE_GENERATOR)" \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DCOMMONCLASS_TESTS=OFF
    for var in CMAKE_TOOLCHAIN_FILE CMAKE_C_COMPILER CMAKE_CXX_COMPILER benchmark_DIR; do
      value=$(cache "$from" $var)
      [ -z "$value" ] || set -- "$@" "-D$var=$value"
    done
    cmake "$@" >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log" >&2; exit 1; }
  fi
  build_harness "$dir"
}

build_harness() {
  cmake --build "$1" --target aes_callgrind_harness >"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log" >&2; exit 1; }
}

# Sets minsize to the MinSizeRel directory to compare build directory $1
# with (MINSIZE_DIR, by default $1/aes-minsizerel), or to nothing when
# MINSIZE_DIR=none, when $1 is MinSizeRel itself or is no CMake build.
pick_minsize() {
  minsize=${MINSIZE_DIR-$1/aes-minsizerel}
  if [ "$minsize" = none ] || [ "$(cache "$1" CMAKE_BUILD_TYPE)" = MinSizeRel ]; then
    minsize=
  elif [ ! -f "$1/CMakeCache.txt" ]; then
    echo "$0: $1 is not a CMake build directory; no MinSizeRel figures" >&2
    minsize=
  fi
}
