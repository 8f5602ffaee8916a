#!/usr/bin/env bash
# The NMEA listener while a source floods it, beside socat reading the same flood: CPU per
# MB read (and what the listener hands on and drops), and the age of the newest fix that
# reaches the reader, in alternating pairs. Usage: bench/nmea/run.sh [PAIRS] [SECONDS]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
command -v socat >/dev/null || { echo "socat is needed for the baseline (tools/install-deps.sh --bench)" >&2; exit 1; }
cmake -S "$TOP" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target qb_bench_nmea >/dev/null
exec "$BUILD/bench/nmea/qb_bench_nmea" "$TOP/tests/fakes/nmea/harbour.nmea" "${1:-7}" "${2:-3}"
