#!/usr/bin/env bash
# under-window-manager.sh [--screen WxH] [--no-window-manager] COMMAND...: runs
# COMMAND on a private X server (Xvfb, 1024x768 unless told) managed by a real
# window manager (openbox), with Qt's xcb platform; then stops both by their
# pids. With --no-window-manager the server has none (COMMAND may start one).
# Exits with COMMAND's status.
set -euo pipefail
screen=1024x768 with_wm=1
while [ $# -gt 0 ]; do
  case $1 in
    --screen) screen=$2; shift 2 ;;
    --no-window-manager) with_wm=0; shift ;;
    *) break ;;
  esac
done
state=$(mktemp -d /tmp/ajc-xwm-XXXXXX)
xvfb_pid="" wm_pid=""
finish() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$state"
}
trap finish EXIT

# waitfor WHAT CONDITION...: polls the condition, for at most 30 seconds.
waitfor() {
  local what=$1; shift
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  echo "under-window-manager.sh: $what did not come up" >&2
  return 1
}

# The server picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -nolisten tcp -screen 0 "${screen}x24" 3>"$state/display" 2>"$state/xvfb.log" &
xvfb_pid=$!
waitfor "Xvfb" grep -q '[0-9]' "$state/display"
export DISPLAY=":$(tr -dc 0-9 <"$state/display")"

# The window manager's own settings, not the user's.
if [ $with_wm -eq 1 ]; then
  XDG_CONFIG_HOME=$state openbox >"$state/wm.log" 2>&1 &
  wm_pid=$!
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null; }
  waitfor "openbox" wm_ready
fi

unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
rc=0
"$@" || rc=$?
exit $rc
