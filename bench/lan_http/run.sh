#!/usr/bin/env bash
# lan_http_request against a loopback device, next to the curl command-line tool
# and a bare libcurl loop making the same requests, for three answer sizes, in alternating
# pairs, with peak memory. Usage: bench/lan_http/run.sh [PAIRS]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
command -v curl >/dev/null || { echo "the curl tool is needed for the baseline (apt-get install curl)" >&2; exit 1; }
cmake -S "$TOP" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target qb_bench_lan_http >/dev/null
exec "$BUILD/bench/lan_http/qb_bench_lan_http" "${1:-15}"
