#!/usr/bin/env bash
# clang-tidy over src/ and device/ with the checks of .clang-tidy, whose
# findings are errors. Uses the compile commands of the clang build
# (build-clang/, which the clang workflow has built; configured here if not).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -f build-clang/compile_commands.json ]; then
  cmake --preset clang
fi
clang-tidy --version | head -n 2
git ls-files 'src/*.cpp' 'device/*.cpp' |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build-clang --quiet 2> >(grep -v ' warnings\? generated\.$' >&2)
echo "clang-tidy: no findings"
