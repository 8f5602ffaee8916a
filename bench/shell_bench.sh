#!/usr/bin/env bash
# The shell against a bare WebKitGTK window of our own: start-up, round trip, memory.
# usage: bench/shell_bench.sh [RUNS] [CALLS]   (defaults 7 and 2000; see bench/README.md)
# Both windows run in a private network namespace with only loopback up (as root): the page
# may reach for outside services, which must neither be dialled nor time the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QB_BENCH_BUILD:-build/native}
cmake --build "$BUILD" --target quaybright qb_bare_window >/dev/null
export QB_BENCH_ARGS="$BUILD ${1:-7} ${2:-2000}"
exec unshare -n bash -c 'ip link set lo up && exec xvfb-run -a node bench/shell_bench.mjs $QB_BENCH_ARGS'
