#!/usr/bin/env bash
# Engines stage: the whole native suite (unit, end-to-end, examples) built
# against each QuickJS source tarball a device SDK may carry (the original
# line and quickjs-ng), each in build-engines/<name>/; the thread test under
# ThreadSanitizer, the method-layer benchmarks' smoke run and a clang build
# on the newest quickjs-ng; a module built for each tree of the original
# line (the default engine in build/ and each such tarball) loaded into every
# other tree's qjs, which must refuse it clearly or, for the trees that agree,
# run it as its own; and the view conversions under the sanitizers on the
# newest quickjs-ng and the newest development snapshot.
# The tarballs come from ../shared/quickjs (beside this checkout or beside
# the repository it was cloned from) or COMMONCLASS_ENGINE_TARBALLS; without
# them the stage says so and skips. Runs from .ci/run after build/ is built.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
stage_start=$SECONDS

tarballs=$(engine_tarball_dir)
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

# The newest quickjs-ng, as the fuzz stage takes it.
newest_ng=$(newest_ng_tarball "$tarballs")
newest_ng=${newest_ng##*/}
newest_ng=${newest_ng%.tar.xz}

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

# Modules built for one tree of the original line loaded into another's qjs,
# every pair both ways (the default engine in build/ and each tarball of the
# line). What each pair must do, as measured:
#   runs        the module loads and answers as the host's own module does
#               (2021-03-27 and 2024-01-13 share value tags and counts)
#   numbers     refused: value tags were renumbered on 2025-04-26
#   references  refused: the development head keeps reference counts in
#               front of the object, the releases at its address
# A pair not listed (a new tarball) may run or be refused for either cause,
# never crash or answer differently. The import is dynamic: a static one that
# fails leaves 2024-01-13's qjs silent, with exit status 0.
expected_cross_load() {
  case "$1 $2" in
    "default quickjs-2024-01-13" | "quickjs-2024-01-13 default") echo runs ;;
    "quickjs-2025-09-13 quickjs-master-2026-05-21" | "quickjs-master-2026-05-21 quickjs-2025-09-13")
      echo references ;;
    "quickjs-2025-09-13 "* | "quickjs-master-2026-05-21 "* | *" quickjs-2025-09-13" | *" quickjs-master-2026-05-21")
      echo numbers ;;
    *) echo any ;;
  esac
}
# cross_load_answer QJS MODULE: what the host prints for a few methods of the
# module ("runs" and their results), or "refused" and the error; fails when
# the host exits with an error (a crash, an assertion).
cross_load_answer() {
  local qjs=$1 module=$2 script out
  script="$work/cross-load.mjs"
  cat > "$script" <<EOF
import("$PWD/$module").then((m) => {
  const c = new m.commonClass();
  const bytes = (b) => Array.from(new Uint8Array(b));
  const key = new Uint8Array([...Array(16).keys()]).buffer;
  print("runs", JSON.stringify([c.md5Hash([1, 2, 3]), bytes(c.base64Encode("hi", 2)),
    c.calculateBcc([1, 2, 4]), bytes(c.aes128Pkcs7PaddingEncode(key, key)), c.getTotaldisk("/")]));
}, (e) => print("refused", String(e)));
EOF
  if ! out=$("$qjs" "$script" 2>&1); then
    echo "$qjs failed with $module: $out" >&2
    return 1
  fi
  echo "$out"
}
cross_trees=(default)
for tarball in "$tarballs"/quickjs-*.tar.xz; do
  name=$(basename "$tarball" .tar.xz)
  case "$name" in quickjs-ng-*) ;; *) cross_trees+=("$name") ;; esac
done
tree_dir() { if [ "$1" = default ]; then echo build; else echo "$work/$1"; fi; }
echo "-- modules built for another tree of the original line: ${cross_trees[*]}"
refused_for_numbers="built against another QuickJS than the host's (the host's 2147483648.5 reads here as tag"
refused_for_references="built against another QuickJS than the host's (the host keeps reference counts elsewhere"
for host in "${cross_trees[@]}"; do
  own=$(cross_load_answer "$(tree_dir "$host")/qjs" "$(tree_dir "$host")/commonClass.so")
  if [ "${own%% *}" != runs ]; then
    echo "$host's qjs does not run its own module: $own" >&2
    exit 1
  fi
  for module in "${cross_trees[@]}"; do
    [ "$host" = "$module" ] && continue
    answer=$(cross_load_answer "$(tree_dir "$host")/qjs" "$(tree_dir "$module")/commonClass.so")
    expected=$(expected_cross_load "$host" "$module")
    case "$answer" in
      "$own") seen=runs ;;
      *"$refused_for_numbers"*) seen=numbers ;;
      *"$refused_for_references"*) seen=references ;;
      *) seen="other: $answer" ;;
    esac
    if [ "$seen" != "$expected" ] && { [ "$expected" != any ] || [ "${seen%%:*}" = other ]; }; then
      echo "$host's qjs with $module's module: expected $expected, got $seen" >&2
      exit 1
    fi
    echo "$host's qjs with $module's module: $seen"
  done
done

# Views whose buffers script frees while the module reads them: the
# conversion and PKCS#7 tests and the end-to-end script on the accessors,
# under ASan + UBSan with the asan preset's settings, against the newest
# quickjs-ng and the newest development snapshot of the original line (whose
# transfer() frees a buffer under its views). Only what those tests need is
# built.
sanitized_views() {
  local name=$1 dir="$work/$1-asan" start=$SECONDS
  echo "-- $name: view conversions under ASan + UBSan"
  cmake -S . -B "$dir" -G Ninja -DQUICKJS_SOURCE_DIR="$PWD/$work/src/$name" -DCMAKE_BUILD_TYPE=Debug \
    -DCOMMONCLASS_SANITIZE=ON -DCOMMONCLASS_BENCHMARKS=OFF -DCOMMONCLASS_WERROR=ON > "$dir.configure.log"
  cmake --build "$dir" --target module_tests commonClass qjs
  ctest --test-dir "$dir" -R '^(ConversionsTest|Pkcs7Test)\.|^e2e\.view_accessors$' \
    --output-on-failure --no-tests=error -j4
  echo "-- $name: view conversions under ASan + UBSan in $((SECONDS - start)) s"
}
newest_master=$(cd "$tarballs" && { ls quickjs-master-*.tar.xz 2>/dev/null || true; } | sort | tail -n 1)
newest_master=${newest_master%.tar.xz}
for name in "$newest_ng" "$newest_master"; do
  if [ -n "$name" ]; then sanitized_views "$name"; fi
done

echo "-- engines stage: $((SECONDS - stage_start)) s"
