#!/usr/bin/env bash
# Prints the benchmark figures (docs/benchmarks.md): the default run and Lotes=Sim side by
# side. `./dev bench` builds the release preset, starts the test servers and calls this.
#   bash bench/run.sh BUILD_DIR [--quick] [--reps N] [--per-row-reps N] [--estimate]
#                     [--only paradox,firebird,firebird-off,firebird-on,odbc,window]
#                     [--modes default,lotes] [--with-before]
#                     [--paradox-sizes N,N] [--sql-sizes N,N]
# It prints an estimate of its length first; --estimate prints only that.
set -euo pipefail
exec python3 "$(dirname "$0")/bench.py" "$@"
