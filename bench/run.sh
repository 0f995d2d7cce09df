#!/usr/bin/env bash
# Prints the benchmark figures (docs/benchmarks.md). `./dev bench` builds the release
# preset, starts the test servers and calls this.
#   bash bench/run.sh BUILD_DIR [--quick] [--reps N] [--only paradox,firebird,odbc,window]
#                     [--paradox-sizes N,N] [--sql-sizes N,N]
set -euo pipefail
exec python3 "$(dirname "$0")/bench.py" "$@"
