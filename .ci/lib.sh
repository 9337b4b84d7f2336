# shellcheck shell=bash
# Functions the CI stages share. Sourced (from the checkout's top folder),
# never run on its own.

# The folder of QuickJS source tarballs, as an absolute path: the first of
# COMMONCLASS_ENGINE_TARBALLS, ../shared/quickjs (beside this checkout) and
# ../shared/quickjs beside the repository this one was cloned from that
# holds a SHA256SUMS. Prints nothing when none does.
engine_tarball_dir() {
  local origin candidate
  origin=$(git config --get remote.origin.url 2>/dev/null || true)
  for candidate in "${COMMONCLASS_ENGINE_TARBALLS:-}" ../shared/quickjs ${origin:+"$origin/../shared/quickjs"}; do
    if [ -n "$candidate" ] && [ -f "$candidate/SHA256SUMS" ]; then
      (cd "$candidate" && pwd)
      return
    fi
  done
}

# The newest quickjs-ng tarball in folder $1 by version (0.16 after 0.9), as
# a path in that folder; nothing when it holds none.
newest_ng_tarball() {
  find "$1" -maxdepth 1 -name 'quickjs-ng-*.tar.xz' | sort -V | tail -n 1
}
