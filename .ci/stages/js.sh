#!/usr/bin/env bash
# Script authors' side: the TypeScript declarations checked against the
# examples, the negative type check, then the method-layer benchmarks built
# into build/ (bench_native.so, the crypto-js bundle) and run once with small
# counts as a smoke test; their figures are printed, never judged.
# Runs from .ci/run after the main test stage has built build/.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Exactly the locked versions; the npm cache serves them after the first
# time. No install scripts run: esbuild finds its platform binary (the
# @esbuild/linux-x64 optional dependency) without its postinstall check.
npm ci --ignore-scripts --prefer-offline --no-audit --no-fund

echo "-- tsc: examples against types/"
npx --no-install tsc --noEmit -p .
echo "tsc: no errors"

echo "-- tsc: scripts that must fail"
node types/check-negative.mjs

echo "-- method-layer benchmarks (smoke run)"
if [ ! -f build/bench/js/bench.mjs ]; then
  echo "build/ has no bench/js: configure it with COMMONCLASS_BENCHMARKS=ON first" >&2
  exit 1
fi
cmake --build build --target commonClass bench_native crypto_js_bundle
build/qjs build/bench/js/bench.mjs --smoke
