#!/usr/bin/env bash
# Engines stage: the whole native suite (unit, end-to-end, examples) built
# against each QuickJS source tarball a device SDK may carry (the original
# line and quickjs-ng), each in build-engines/<name>/; the thread test under
# ThreadSanitizer, the method-layer benchmarks' smoke run and a clang build
# on the newest quickjs-ng; and a module built for one engine loaded into
# another engine's qjs (the default engine in build/ and the newest release
# of the original line, both ways), which must refuse it clearly.
# The tarballs come from ../shared/quickjs (beside this checkout or beside
# the repository it was cloned from) or COMMONCLASS_ENGINE_TARBALLS; without
# them the stage says so and skips. Runs from .ci/run after build/ is built.
set -euo pipefail
cd "$(dirname "$0")/../.."
stage_start=$SECONDS

tarball_dir() {
  local origin candidate
  origin=$(git config --get remote.origin.url 2>/dev/null || true)
  for candidate in "${COMMONCLASS_ENGINE_TARBALLS:-}" ../shared/quickjs ${origin:+"$origin/../shared/quickjs"}; do
    if [ -n "$candidate" ] && [ -f "$candidate/SHA256SUMS" ]; then
      (cd "$candidate" && pwd)
      return
    fi
  done
}
tarballs=$(tarball_dir)
if [ -z "$tarballs" ]; then
  echo "no QuickJS tarballs (../shared/quickjs or COMMONCLASS_ENGINE_TARBALLS): stage skipped"
  exit 0
fi
if [ ! -x build/qjs ] || [ ! -f build/commonClass.so ]; then
  echo "build/ has no qjs and commonClass.so: run the test workflow first" >&2
  exit 1
fi
echo "-- engines from $tarballs"
(cd "$tarballs" && sha256sum --check --quiet SHA256SUMS)

work=build-engines
mkdir -p "$work/src"
# A digest of every file of a tree, names included: the SDK tree must come
# out of the build as it went in.
tree_digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum); }

# The newest quickjs-ng by version (0.16 after 0.9), as the fuzz stage takes it.
newest_ng=$(cd "$tarballs" && { ls quickjs-ng-*.tar.xz 2>/dev/null || true; } | sort -V | tail -n 1)
newest_ng=${newest_ng%.tar.xz}
# The original line's releases are quickjs-YYYY-MM-DD (development snapshots
# such as quickjs-master-* are not releases); the glob lists them by date.
newest_original=""
for tarball in "$tarballs"/quickjs-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].tar.xz; do
  if [ -e "$tarball" ]; then newest_original=$(basename "$tarball" .tar.xz); fi
done

for tarball in "$tarballs"/*.tar.xz; do
  name=$(basename "$tarball" .tar.xz)
  start=$SECONDS
  echo "-- $name"
  rm -rf "${work:?}/src/$name"
  tar -xJf "$tarball" -C "$work/src"
  tree="$PWD/$work/src/$name"
  digest=$(tree_digest "$tree")
  benchmarks=OFF
  [ "$name" = "$newest_ng" ] && benchmarks=ON
  cmake -S . -B "$work/$name" -G Ninja -DQUICKJS_SOURCE_DIR="$tree" -DCOMMONCLASS_WERROR=ON \
    -DCOMMONCLASS_BENCHMARKS=$benchmarks > "$work/$name.configure.log"
  grep "QuickJS engine:" "$work/$name.configure.log"
  cmake --build "$work/$name"
  ctest --test-dir "$work/$name" --output-on-failure --no-tests=error -j4
  if [ "$(tree_digest "$tree")" != "$digest" ]; then
    echo "the build wrote into the engine tree $tree" >&2
    exit 1
  fi
  echo "-- $name: suite passed in $((SECONDS - start)) s"
done

if [ -n "$newest_ng" ]; then
  start=$SECONDS
  echo "-- $newest_ng: thread test under ThreadSanitizer"
  cmake -S . -B "$work/$newest_ng-tsan" -G Ninja -DQUICKJS_SOURCE_DIR="$PWD/$work/src/$newest_ng" \
    -DCOMMONCLASS_WERROR=ON -DCOMMONCLASS_TSAN=ON -DCOMMONCLASS_BENCHMARKS=OFF > "$work/$newest_ng-tsan.configure.log"
  cmake --build "$work/$newest_ng-tsan" --target thread_tests
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$work/$newest_ng-tsan" -R '^Threads\.' \
    --output-on-failure --no-tests=error

  echo "-- $newest_ng: method-layer benchmarks (smoke run)"
  npm ci --ignore-scripts --prefer-offline --no-audit --no-fund
  cmake --build "$work/$newest_ng" --target commonClass bench_native crypto_js_bundle
  "$work/$newest_ng/qjs" "$work/$newest_ng/bench/js/bench.mjs" --smoke > "$work/$newest_ng-bench.log"
  tail -n 1 "$work/$newest_ng-bench.log"
  echo "-- $newest_ng: clang build (warnings as errors)"
  cmake -S . -B "$work/$newest_ng-clang" -G Ninja -DQUICKJS_SOURCE_DIR="$PWD/$work/src/$newest_ng" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCOMMONCLASS_BENCHMARKS=OFF \
    -DCOMMONCLASS_WERROR=ON > "$work/$newest_ng-clang.configure.log"
  cmake --build "$work/$newest_ng-clang"
  echo "-- $newest_ng: TSan, benchmarks and clang in $((SECONDS - start)) s"
fi

# refused QJS MODULE: the import must fail with the module's own message.
refused() {
  local qjs=$1 module=$2 script out
  script="$work/import-$(basename "$(dirname "$module")").mjs"
  printf 'import { commonClass } from "%s";\nprint(new commonClass().getTotaldisk("/"));\n' \
    "$PWD/$module" > "$script"
  if out=$("$qjs" "$script" 2>&1); then
    echo "$qjs loaded $module and printed: $out" >&2
    return 1
  fi
  if ! grep -q "built against another QuickJS than the host's" <<<"$out"; then
    echo "$qjs refused $module without saying why: $out" >&2
    return 1
  fi
  echo "refused as it must be: $out"
}
if [ -n "$newest_original" ]; then
  echo "-- modules built for another engine: the default engine and $newest_original"
  refused "$work/$newest_original/qjs" build/commonClass.so
  refused build/qjs "$work/$newest_original/commonClass.so"
else
  echo "-- no release of the original line among the tarballs: cross-loading check skipped"
fi

echo "-- engines stage: $((SECONDS - stage_start)) s"
