#!/usr/bin/env bash
# The shell against a bare WebKitGTK window of our own: start-up, round trip, memory.
# usage: bench/shell_bench.sh [RUNS] [CALLS]   (defaults 7 and 2000; see bench/README.md)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QB_BENCH_BUILD:-build/native}
cmake --build "$BUILD" --target quaybright qb_bare_window >/dev/null
exec xvfb-run -a node bench/shell_bench.mjs "$BUILD" "${1:-7}" "${2:-2000}"
