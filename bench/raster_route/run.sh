#!/usr/bin/env bash
# The page's raster router against a plain C++ A* on the same 1,000 × 1,000 grid.
# Usage: bench/raster_route/run.sh [PAIRS]   (the build dir is build/native unless
# QB_BENCH_BUILD names another)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
cmake -S "$TOP" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target qb_bench_raster_route >/dev/null
cd "$TOP"
exec npx --no-install tsx bench/raster_route/bench.ts "$BUILD/bench/raster_route/qb_bench_raster_route" "${1:-7}"
