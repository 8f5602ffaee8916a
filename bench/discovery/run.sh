#!/usr/bin/env bash
# A full /24 gateway sweep against a single probe of its one silent host, inside a private
# network namespace (as root) so the sweep dials nothing off this machine.
# Usage: bench/discovery/run.sh [RUNS]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
cmake -S "$TOP" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target qb_bench_discovery >/dev/null
exec unshare -n sh -c 'ip link set lo up && ip addr add 192.168.4.20/24 dev lo && exec "$0" "$1"' \
  "$BUILD/bench/discovery/qb_bench_discovery" "${1:-3}"
