#!/usr/bin/env bash
# Debian packages: for each build folder (those the presets build, build/,
# build-armhf/, build-aarch64/ and build-module-only/, or the folders given
# as arguments), `cpack -G DEB` makes its packages and
# tests/install/deb_check.cmake checks them: names, Architecture, Depends,
# files, all installed together into a scratch root, whose qjs runs the
# module when the packages are of this machine's architecture (the cross
# builds' own ctest runs theirs under qemu). Then lintian checks them
# against Debian's policy: errors and warnings fail the stage, informational
# tags are shown. When the folders are of several architectures, their
# Multi-Arch: same packages are installed together into one scratch root
# (tests/install/deb_multiarch.cmake). Runs from .ci/run after the presets have built the folders.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v lintian >/dev/null; then
  echo "lintian is not installed (Debian: lintian)" >&2
  exit 1
fi
dirs=("$@")
if ((${#dirs[@]} == 0)); then
  dirs=(build build-armhf build-aarch64 build-module-only)
fi
# The changelogs are dated; packages of several architectures installed
# together must have the same ones.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
all_debs=()
archs=()
for dir in "${dirs[@]}"; do
  if [ ! -f "$dir/CPackConfig.cmake" ]; then
    echo "$dir is not a configured build folder (no CPackConfig.cmake)" >&2
    exit 1
  fi
  out="$work/$(basename "$dir")"
  echo "-- $dir"
  cmake -DBUILD="$(cd "$dir" && pwd)" -DWORK="$out" -P tests/install/deb_check.cmake
  debs=("$out"/cpack/*.deb)
  for deb in "${debs[@]}"; do
    printf '%8d bytes  %s\n' "$(stat -c %s "$deb")" "$(basename "$deb")"
  done
  lintian --display-info --fail-on error,warning "${debs[@]}"
  all_debs+=("${debs[@]}")
  archs+=("$(dpkg-deb --field "$out"/cpack/commonclass_*.deb Architecture)")
done
# The packages of several architectures, installed together (multiarch).
if (($(printf '%s\n' "${archs[@]}" | sort -u | wc -l) > 1)); then
  list=$(IFS=';'; echo "${all_debs[*]}")
  cmake "-DDEBS=$list" -DWORK="$work/multiarch" -P tests/install/deb_multiarch.cmake
fi
echo "Debian packages: checked, no lintian errors or warnings"
