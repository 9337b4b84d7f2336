#!/usr/bin/env bash
# Fuzz stage: builds the libFuzzer targets with clang (AddressSanitizer +
# UndefinedBehaviorSanitizer) in build-fuzz/, replays their seed corpora, then
# fuzzes each for a bounded time. Any finding (crash, sanitizer report, leak,
# failed check, time-out) fails the stage. Inputs the runs discover stay in
# build-fuzz/fuzz-work/; nothing is added to the repository's corpora.
set -euo pipefail
cd "$(dirname "$0")/../.."

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in cmake ninja-build clang libclang-rt-14-dev libssl-dev; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCOMMONCLASS_FUZZ=ON -DCOMMONCLASS_BENCHMARKS=OFF
cmake --build build-fuzz --target methods_fuzz aes_fuzz

echo "-- replaying the seed corpora"
ctest --test-dir build-fuzz -R '^fuzz\.' --output-on-failure --no-tests=error

# fuzz NAME SECONDS: new inputs go to a scratch corpus listed first (libFuzzer
# writes only into the first directory); the repository's seeds are read only.
fuzz() {
  local name=$1 seconds=$2
  local work=build-fuzz/fuzz-work/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "-- fuzzing $name for ${seconds} s"
  "build-fuzz/${name}_fuzz" "$work/corpus" "tests/fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1
}
fuzz methods 60
fuzz aes 30
