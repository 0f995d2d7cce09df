#!/usr/bin/env bash
# desktop-launcher.sh BUILD_DIR: the desktop menu's entry, installed as a
# package installs it and under a prefix, starts the window program in the
# user's configuration folder, where its Halvoren.ini is read; whatever
# directory the menu itself runs in.
set -euo pipefail
build=$1
stage=$(mktemp -d /tmp/ajc-launcher-XXXXXX)
pid=""
finish() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$stage"
}
trap finish EXIT
fail() { echo "desktop-launcher.sh: $*" >&2; exit 1; }
# Installs the window program and the resources (the launcher and the entry);
# the subdirectories' install scripts, so the build's own install manifest is left alone.
install_to() {
  for part in app resources; do
    cmake -DCMAKE_INSTALL_PREFIX="$1" -P "$build/$part/cmake_install.cmake" >/dev/null
  done
}

# As cpack installs: the entry names where the package puts the launcher, not the staging area.
DESTDIR=$stage/pkg install_to /usr
entry=$stage/pkg/usr/share/applications/ajustar-cgc.desktop
grep -x 'Exec="/usr/libexec/ajustar-cgc/ajustar-cgc-launcher"' "$entry" >/dev/null ||
  fail "Exec of the packaged entry: $(grep Exec "$entry")"
grep -x 'exec "/usr/bin/ajustar-cgc" "$@"' "$stage/pkg/usr/libexec/ajustar-cgc/ajustar-cgc-launcher" >/dev/null ||
  fail "the packaged launcher does not start /usr/bin/ajustar-cgc"

# Under a prefix: run the entry's command as the menu does, from another directory.
install_to "$stage/usr"
launcher=$(sed -n 's/^Exec="\(.*\)"$/\1/p' "$stage/usr/share/applications/ajustar-cgc.desktop")
[ "$launcher" = "$stage/usr/libexec/ajustar-cgc/ajustar-cgc-launcher" ] || fail "Exec under a prefix: $launcher"
[ -x "$launcher" ] || fail "the launcher is not executable"
mkdir -p "$stage/menu" "$stage/home/.config" "$stage/xdg/ajustar-cgc"

# start WANT_DIR ENV...: starts the launcher in $stage/menu and checks the program runs in WANT_DIR.
start() {
  local want=$1; shift
  (cd "$stage/menu" && exec env -i PATH=/usr/bin:/bin HOME="$stage/home" QT_QPA_PLATFORM=offscreen \
     "$@" "$launcher") &
  pid=$!
  local exe=""
  for _ in $(seq 300); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
    [ "$exe" = "$stage/usr/bin/ajustar-cgc" ] && break
    kill -0 "$pid" 2>/dev/null || fail "ended before starting the program ($*)"
    sleep 0.1
  done
  [ "$exe" = "$stage/usr/bin/ajustar-cgc" ] || fail "did not start the program ($*): $exe"
  local cwd
  cwd=$(readlink "/proc/$pid/cwd")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  [ "$cwd" = "$want" ] || fail "the program runs in $cwd, not $want ($*)"
}

start "$stage/xdg/ajustar-cgc" XDG_CONFIG_HOME="$stage/xdg"
start "$stage/home/.config/ajustar-cgc"
start "$stage/home/.config/ajustar-cgc" XDG_CONFIG_HOME=relative/dir   # ignored, as XDG says
[ "$(stat -c %a "$stage/home/.config/ajustar-cgc")" = 700 ] || fail "the folder it made is not private"
