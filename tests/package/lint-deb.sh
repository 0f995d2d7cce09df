#!/usr/bin/env bash
# The .deb of a build tree, made by cpack as a release makes it, then checked
# by lintian as Debian checks a package: any error or warning fails. Exit 77
# (skipped) where lintian is not installed.
#   lint-deb.sh BUILD_DIR
set -euo pipefail
build=$1
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: the package is not checked"
  exit 77
fi
out=$(mktemp -d /tmp/ajc-deb-XXXXXX)
trap 'rm -rf "$out"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
debs=("$out"/*.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no .deb"; cat "$out/cpack.log"; exit 1; }
dpkg-deb --contents "${debs[0]}"
lintian --fail-on error,warning --tag-display-limit 0 "${debs[0]}"
echo "lintian: no error or warning in $(basename "${debs[0]}")"
