#!/usr/bin/env bash
# lan_http_request round trip to a loopback device against the curl command-line tool
# making the same request. Usage: bench/lan_http/run.sh [REQUESTS]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
command -v curl >/dev/null || { echo "the curl tool is needed for the baseline (apt-get install curl)" >&2; exit 1; }
cmake -S "$TOP" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target qb_bench_lan_http >/dev/null
exec "$BUILD/bench/lan_http/qb_bench_lan_http" "${1:-500}"
