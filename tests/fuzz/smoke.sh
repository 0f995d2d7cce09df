#!/usr/bin/env bash
# A short fuzz run for ./dev test: builds the fuzz targets (the fuzz preset:
# clang, libFuzzer, ASan and UBSan) in build/fuzz-smoke and runs each for
# AJC_FUZZ_SMOKE_SECONDS (30) over fresh seeds and every regression input.
# Any finding fails the run; its input is left in build/fuzz-smoke/findings.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$ROOT/build/fuzz-smoke
SECONDS_EACH=${AJC_FUZZ_SMOKE_SECONDS:-30}

cmake --preset fuzz -B "$BUILD" >/dev/null 2>&1 || cmake --preset fuzz -B "$BUILD"
cmake --build "$BUILD" -j "$(nproc)" --target fuzz_paradox_reader fuzz_profile_reader \
  make-paradox-seeds make-ini-seeds >/dev/null

work=$(mktemp -d /tmp/ajc-fuzz-smoke-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/paradox" "$work/profile" "$BUILD/findings"
"$BUILD/tools/make-paradox-seeds" "$work/paradox"
"$BUILD/tools/make-ini-seeds" "$work/profile"

rc=0
for kind in paradox profile; do
  target=fuzz_${kind}_reader
  echo "==> fuzz smoke: $target, ${SECONDS_EACH} s" >&2
  "$BUILD/tests/fuzz/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$BUILD/findings/$kind-" \
    "$work/$kind" "$ROOT/tests/fuzz/regressions/$kind" >"$work/$kind.log" 2>&1 || {
    rc=1
    tail -n 40 "$work/$kind.log" >&2
  }
  grep -E '^stat::number_of_executed_units' "$work/$kind.log" >&2 || true
done
exit $rc
