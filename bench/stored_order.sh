#!/usr/bin/env bash
# Lotes=Sim on a Paradox table stored in Fornecedor order and on the same rows stored out of it,
# first and second runs interleaved, REPS times each: the least wall time and the most memory.
#   bash bench/stored_order.sh BUILD_DIR [ROWS] [REPS]
# BUILD_DIR is a build with -DAJC_BENCH=ON (the release preset); ROWS defaults to 1,000,000.
set -euo pipefail
build=$1 rows=${2:-1000000} reps=${3:-5}
cli=$build/app/ajustar-cgc-cli make=$build/bench/bench-make-paradox
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/keyed" "$work/shuffled" "$work/run"
"$make" "$work/keyed" "$rows"
"$make" "$work/shuffled" "$rows" shuffled
printf '[BDados]\r\nTipo=Standard\r\nCaminho=%s\r\n[Ajuste]\r\nLotes=Sim\r\n' "$work/run" >"$work/run/Halvoren.ini"
for ((i = 0; i < reps; ++i)); do
  for order in keyed shuffled; do
    cp "$work/$order/Cad_Fornecedores.DB" "$work/run/"
    for run in first second; do
      (cd "$work/run" && /usr/bin/time -f "$order $run %e %M" "$cli" --quiet) 2>&1 | tail -n 1
    done
  done
done | awk '{ k = $1 " " $2; if (!(k in t) || $3 < t[k]) t[k] = $3; if ($4 > m[k]) m[k] = $4 }
  END { for (k in t) printf "%-16s %6.2f s  %7d KiB\n", k, t[k], m[k] }' | sort
