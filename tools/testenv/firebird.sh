#!/usr/bin/env bash
# A private Firebird 3 server for the tests, on a free loopback port.
#   firebird.sh start STATEDIR   start it; writes STATEDIR/env (export lines) and STATEDIR/pid
#   firebird.sh stop STATEDIR    stop it, by its pid
#
# It never touches the system's own instance: its own root directory (FIREBIRD) with its own
# configuration, lock directory, security database and log. The log path /var/log/firebird is
# compiled in, so the server runs in a private mount namespace with a private directory bound
# over it. Databases in STATEDIR/db survive a stop and a new start on the same STATEDIR.
#
# env: AJC_FB_HOST, AJC_FB_PORT, AJC_FB_USER, AJC_FB_PASSWORD (SYSDBA's, made fresh at each
# start) and AJC_FB_DIR (where the server may create databases).
set -euo pipefail

FB_LIB=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_SERVER=/usr/sbin/firebird

die() { echo "firebird.sh: $*" >&2; exit 1; }

# Runs "$@" in a private mount namespace, /var/log/firebird replaced by $STATE/log, with the
# private root and lock directory. As root the command runs as the user firebird; otherwise in
# a user namespace as the calling user. It ends the calling shell: call it in a subshell.
in_private_ns() {
  local env=(env FIREBIRD="$STATE/root" FIREBIRD_LOCK="$STATE/lock" FIREBIRD_TMP="$STATE/tmp")
  local script='mount --bind "$0" /var/log/firebird && exec "$@"'
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount --propagation private sh -c "$script" "$STATE/log" \
      setpriv --reuid=firebird --regid=firebird --init-groups "${env[@]}" "$@"
  else
    exec unshare --user --map-root-user --mount --propagation private sh -c "$script" "$STATE/log" \
      "${env[@]}" "$@"
  fi
}

# True when something accepts connections on 127.0.0.1:$1.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 40000))
    listening "$p" || { echo "$p"; return 0; }
  done
  die "no free port found"
}

running() { [ -f "$STATE/pid" ] && kill -0 "$(cat "$STATE/pid")" 2>/dev/null; }

start() {
  [ -x "$FB_SERVER" ] || die "$FB_SERVER is missing (package firebird3.0-server)"
  running && die "already running in $STATE (pid $(cat "$STATE/pid"))"
  mkdir -p "$STATE"
  STATE=$(cd "$STATE" && pwd)
  rm -rf "$STATE/root" "$STATE/lock" "$STATE/tmp" "$STATE/log" "$STATE/sec"
  mkdir -p "$STATE/root/intl" "$STATE/lock" "$STATE/tmp" "$STATE/log" "$STATE/sec" "$STATE/db"

  local port password
  port=$(free_port)
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')

  # A symlinked intl directory is not taken: character sets other than NONE would be missing.
  cp "$FB_LIB/firebird.msg" "$FB_LIB/plugins.conf" "$STATE/root/"
  cp "$FB_LIB/intl/libfbintl.so" "$FB_LIB/intl/fbintl.conf" "$STATE/root/intl/"
  # RemoteServiceName too: otherwise /etc/services' gds_db (3050) wins over the port.
  cat >"$STATE/root/firebird.conf" <<EOF
RemoteServiceName = ajc_fb_test_$port
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $STATE/sec/security3.fdb
UdfAccess = None
EOF
  printf 'security.db = %s\n' "$STATE/sec/security3.fdb" >"$STATE/root/databases.conf"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R firebird:firebird "$STATE/root" "$STATE/lock" "$STATE/tmp" "$STATE/log" \
      "$STATE/sec" "$STATE/db"
    chmod 755 "$STATE"
    setpriv --reuid=firebird --regid=firebird --init-groups test -w "$STATE/db" ||
      die "the user firebird can't reach $STATE: every directory above it must be searchable"
  fi

  # The security database, with a known SYSDBA password, made in embedded mode.
  printf "create database '%s'; create user SYSDBA password '%s'; commit; exit;\n" \
    "$STATE/sec/security3.fdb" "$password" |
    (in_private_ns /usr/bin/isql-fb -q -user SYSDBA) >"$STATE/sec.out" 2>&1 || true
  # isql reports a failed statement on its output, with exit status 0.
  if [ -s "$STATE/sec.out" ] || [ ! -f "$STATE/sec/security3.fdb" ]; then
    cat "$STATE/sec.out" >&2
    die "could not make the security database"
  fi

  (in_private_ns "$FB_SERVER") </dev/null >"$STATE/server.out" 2>&1 &
  echo $! >"$STATE/pid"

  # It listens after about 40 ms; a loaded machine (tests starting servers
  # side by side) can take seconds.
  local i
  for i in $(seq 600); do
    if ! running; then
      cat "$STATE/server.out" "$STATE/log/"* >&2 2>/dev/null || true
      die "the server exited at start"
    fi
    listening "$port" && break
    [ "$i" -eq 600 ] && { stop; die "the server did not listen on port $port within 30 s"; }
    sleep 0.05
  done

  umask 077
  cat >"$STATE/env" <<EOF
export AJC_FB_HOST=127.0.0.1
export AJC_FB_PORT=$port
export AJC_FB_USER=SYSDBA
export AJC_FB_PASSWORD=$password
export AJC_FB_DIR=$STATE/db
EOF
  echo "firebird: 127.0.0.1:$port (pid $(cat "$STATE/pid"))" >&2
}

stop() {
  [ -f "$STATE/pid" ] || return 0
  local pid i
  pid=$(cat "$STATE/pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      [ "$i" -eq 100 ] && kill -KILL "$pid" 2>/dev/null
      sleep 0.1
    done
  fi
  rm -f "$STATE/pid" "$STATE/env"
}

[ $# -eq 2 ] || die "usage: firebird.sh start|stop STATEDIR"
STATE=$2
case "$1" in
  start) start ;;
  stop) stop ;;
  *) die "usage: firebird.sh start|stop STATEDIR" ;;
esac
