#!/usr/bin/env bash
# Machine-id stage: the suite of build/ (the README's test command's tests)
# run again as on a PC without machine id, DMI uuid or hardware serial, as
# container images and minimal roots are. In a private mount namespace
# (unshare -m) /etc/machine-id, /var/lib/dbus/machine-id, the DMI product
# uuid and the device-tree serial number, where present, are covered by
# /dev/null, and /proc/cpuinfo, when it has a Serial line, by a copy without
# it. The mounts vanish with the namespace: nothing outside it changes.
# Needs root (CI runs as root); where no namespace can be made the stage
# says so and skips. Runs from .ci/run after build/ is built.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS

if [ ! -f build/CTestTestfile.cmake ]; then
  echo "build/ has no tests: run the test workflow first" >&2
  exit 1
fi
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "cannot make a private mount namespace (unshare -m needs root): stage skipped"
  exit 0
fi
cmake --build build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The script runs inside the namespace: its variables expand there.
# shellcheck disable=SC2016
unshare --mount --propagation private bash -euo pipefail -c '
  for f in /etc/machine-id /var/lib/dbus/machine-id /sys/class/dmi/id/product_uuid \
           /proc/device-tree/serial-number; do
    if [ -e "$f" ]; then mount --bind /dev/null "$f"; fi
  done
  if grep -q "^Serial" /proc/cpuinfo; then
    grep -v "^Serial" /proc/cpuinfo > "$1/cpuinfo"
    mount --bind "$1/cpuinfo" /proc/cpuinfo
  fi
  for f in /etc/machine-id /var/lib/dbus/machine-id /sys/class/dmi/id/product_uuid \
           /proc/device-tree/serial-number; do
    if [ -s "$f" ]; then
      echo "$f still has content in the namespace" >&2
      exit 1
    fi
  done
  echo "-- no machine id, DMI uuid or serial; host name $(uname -n)"
  ctest --preset default
' machine-id "$work"
echo "-- machine-id stage: $((SECONDS - start)) s"
