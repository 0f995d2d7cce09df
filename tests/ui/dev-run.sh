#!/usr/bin/env bash
# dev-run.sh SOURCE_DIR BUILD_DIR UI_TEST: the README's first command, `./dev run`,
# on the display under-window-manager.sh gives it. The window "Ajustar CGC" must
# come up on the demo table, managed by the window manager; asked to close as
# its close button asks, it closes and the command ends with status 0.
# AJC_RUN_BUILD_DIR points ./dev at the programs CI has just built, so nothing
# is built again.
set -euo pipefail
src=$1 build=$2 ui_test=$3
log=$(mktemp /tmp/ajc-devrun-XXXXXX)
run_pid=""
finish() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$log"
  rm -rf "$build/demo"
}
trap finish EXIT
fail() { echo "dev-run.sh: $*" >&2; echo "--- ./dev run said:" >&2; cat "$log" >&2; exit 1; }

AJC_RUN_BUILD_DIR=$build "$src/dev" run >"$log" 2>&1 &
run_pid=$!

# The window: a top-level window of that title, mapped, in the window manager's client list.
# (Whole outputs are read: with pipefail, a reader that stops early fails the pipe.)
titled() { xwininfo -root -tree | awk '/"Ajustar CGC"/ && !found { print $1; found = 1 }'; }
shown() {
  xwininfo -id "$1" | grep 'Map State: IsViewable' >/dev/null &&
    xprop -root _NET_CLIENT_LIST | grep -i "$(printf '0x%x' "$1")\b" >/dev/null
}
window=""
for _ in $(seq 300); do
  kill -0 "$run_pid" 2>/dev/null || fail "ended before the window came up"
  window=$(titled)
  [ -n "$window" ] && shown "$window" && break
  window=""
  sleep 0.1
done
[ -n "$window" ] || fail "no window \"Ajustar CGC\" came up"
grep 'starting the window on the demo table' "$log" >/dev/null || fail "did not say it starts the window"
[ -f "$build/demo/Cad_Fornecedores.DB" ] || fail "no demo table in $build/demo"

[ "$("$ui_test" --close-window "Ajustar CGC")" = 1 ] || fail "could not ask the window to close"
rc=0
for _ in $(seq 300); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$run_pid" 2>/dev/null && fail "the window did not close when asked"
wait "$run_pid" || rc=$?
run_pid=""
[ "$rc" -eq 0 ] || fail "ended with status $rc after the window closed"
