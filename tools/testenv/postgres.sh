#!/usr/bin/env bash
# A private PostgreSQL server for the ODBC tests, with psqlODBC and SQLite's
# ODBC driver wired through private ODBCSYSINI/ODBCINI files.
#   postgres.sh start STATEDIR   initdb under STATEDIR, start on a free loopback port,
#                                write export lines to STATEDIR/env
#   postgres.sh stop STATEDIR    stop that server by its pid
# Run as root (CI), the server runs as the unprivileged user "postgres": initdb refuses root.
set -euo pipefail

BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
ODBC_LIB=/usr/lib/x86_64-linux-gnu/odbc
USER_NAME=ajc
PASSWORD=ajc-test-secret

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start() {
  local state=$1
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  chmod 755 "$state"
  local data=$state/data sock=$state/sock odbc=$state/odbc
  mkdir -p "$data" "$sock" "$odbc" "$state/log"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$data" "$sock" "$state/log"
  chmod 700 "$data"

  local pwfile=$state/pwfile
  printf '%s\n' "$PASSWORD" >"$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
  as_server_user "$BIN/initdb" -D "$data" -U "$USER_NAME" --pwfile="$pwfile" \
    --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$state/initdb.log" 2>&1
  rm -f "$pwfile"

  local port tries=0
  while :; do
    port=$((20000 + RANDOM % 20000))
    tries=$((tries + 1))
    if ! port_in_use "$port" &&
      as_server_user "$BIN/pg_ctl" -D "$data" -l "$state/log/server.log" -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$sock -c fsync=off" \
        start >/dev/null; then
      break
    fi
    [ $tries -lt 5 ] || { cat "$state/log/server.log" >&2; exit 1; }
  done
  head -n 1 "$data/postmaster.pid" >"$state/pid"
  echo "$port" >"$state/port"

  cat >"$odbc/odbcinst.ini" <<EOF
[AJC PostgreSQL]
Driver=$ODBC_LIB/psqlodbca.so

[AJC SQLite3]
Driver=$ODBC_LIB/libsqlite3odbc.so
EOF
  # Protocol=7.4-1: no savepoint around every statement. ConnSettings: text in
  # Windows-1252, which the programs require.
  cat >"$odbc/odbc.ini" <<EOF
[ajc_pg]
Driver=AJC PostgreSQL
Servername=127.0.0.1
Port=$port
Database=postgres
Protocol=7.4-1
ConnSettings=SET client_encoding TO 'WIN1252'
EOF
  cat >"$state/env" <<EOF
export ODBCSYSINI=$odbc
export ODBCINI=$odbc/odbc.ini
export AJC_PG_DSN=ajc_pg
export AJC_PG_HOST=127.0.0.1
export AJC_PG_PORT=$port
export AJC_PG_USER=$USER_NAME
export AJC_PG_PASSWORD=$PASSWORD
export AJC_PG_ODBC_DRIVER="AJC PostgreSQL"
export AJC_SQLITE_ODBC_DRIVER="AJC SQLite3"
export AJC_PG_SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
EOF
}

stop() {
  local state=$1
  [ -f "$state/pid" ] || return 0
  local pid
  pid=$(cat "$state/pid")
  if [ -d "$state/data" ] && kill -0 "$pid" 2>/dev/null; then
    as_server_user "$BIN/pg_ctl" -D "$state/data" -m fast -w -t 30 stop >/dev/null ||
      kill -TERM "$pid" 2>/dev/null || true
  fi
  rm -f "$state/pid"
}

case "${1:-}" in
  start) start "$2" ;;
  stop) stop "$2" ;;
  *) echo "usage: $0 start|stop STATEDIR" >&2; exit 2 ;;
esac
