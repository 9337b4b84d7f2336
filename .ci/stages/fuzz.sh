#!/usr/bin/env bash
# Fuzz stage: builds the libFuzzer targets with clang (AddressSanitizer +
# UndefinedBehaviorSanitizer) against the default engine in build-fuzz/ and
# methods_fuzz against the newest quickjs-ng in build-fuzz-ng/, replays the
# seed corpora on both, then fuzzes for a bounded time: methods_fuzz 30 s on
# each engine, aes_fuzz (which does not use the engine) 30 s once. Any
# finding (crash, sanitizer report, leak, failed check, time-out) fails the
# stage. Inputs the runs discover stay in <build>/fuzz-work/; nothing is added
# to the repository's corpora.
# The quickjs-ng tarball comes from ../shared/quickjs (beside this checkout or
# beside the repository it was cloned from) or COMMONCLASS_ENGINE_TARBALLS;
# without one the stage says so and fuzzes methods_fuzz on the default engine
# for the whole 60 s.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in cmake ninja-build clang libclang-rt-14-dev libssl-dev xz-utils; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

fuzz_configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCOMMONCLASS_FUZZ=ON -DCOMMONCLASS_BENCHMARKS=OFF -DCOMMONCLASS_WERROR=ON "$@"
}

fuzz_configure build-fuzz
cmake --build build-fuzz --target methods_fuzz aes_fuzz

# The newest quickjs-ng tarball, from the folder the engines stage uses.
ng_tarball=""
tarballs=$(engine_tarball_dir)
if [ -n "$tarballs" ]; then ng_tarball=$(newest_ng_tarball "$tarballs"); fi
if [ -n "$ng_tarball" ]; then
  ng_name=$(basename "$ng_tarball" .tar.xz)
  echo "-- $ng_name from $(dirname "$ng_tarball")"
  (cd "$(dirname "$ng_tarball")" && grep " $ng_name.tar.xz\$" SHA256SUMS | sha256sum --check --quiet)
  # Unpacked once: the same tree keeps the engine's build up to date.
  ng_tree="$PWD/build-fuzz-ng/engine/$ng_name"
  if [ ! -f "$ng_tree/quickjs.h" ]; then
    rm -rf build-fuzz-ng/engine build-fuzz-ng/engine.part
    mkdir -p build-fuzz-ng/engine.part
    tar -xJf "$ng_tarball" -C build-fuzz-ng/engine.part
    mv build-fuzz-ng/engine.part build-fuzz-ng/engine
  fi
  fuzz_configure build-fuzz-ng -DQUICKJS_SOURCE_DIR="$ng_tree" > build-fuzz-ng/configure.log
  grep "QuickJS engine:" build-fuzz-ng/configure.log
  cmake --build build-fuzz-ng --target methods_fuzz
  methods_seconds=30
else
  echo "no QuickJS tarballs (../shared/quickjs or COMMONCLASS_ENGINE_TARBALLS): quickjs-ng part skipped"
  methods_seconds=60
fi

echo "-- replaying the seed corpora (default engine)"
ctest --test-dir build-fuzz -R '^fuzz\.' --output-on-failure --no-tests=error
if [ -n "$ng_tarball" ]; then
  echo "-- replaying the seed corpus of methods_fuzz ($ng_name)"
  ctest --test-dir build-fuzz-ng -R '^fuzz\.methods\.' --output-on-failure --no-tests=error
fi

# fuzz BUILD NAME SECONDS: new inputs go to a scratch corpus listed first
# (libFuzzer writes only into the first directory); the repository's seeds are
# read only.
fuzz() {
  local build=$1 name=$2 seconds=$3
  local work=$build/fuzz-work/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "-- fuzzing $name in $build for ${seconds} s"
  "$build/${name}_fuzz" "$work/corpus" "tests/fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1
}
fuzz build-fuzz methods "$methods_seconds"
if [ -n "$ng_tarball" ]; then fuzz build-fuzz-ng methods "$methods_seconds"; fi
fuzz build-fuzz aes 30
