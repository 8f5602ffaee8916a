#!/usr/bin/env bash
# The anchor alarm on simulated nights and drags through the page's position roads (no
# timing; it counts). Usage: bench/anchor_watch/run.sh [NIGHTS] [DRAGS] [ROAD...]
# (defaults 300 and 1000, roads nmea, device and hub; QB_BENCH_PAGE=1 through the page)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
cd "$TOP"
exec npx --no-install tsx --import ./bench/anchor_watch/rawImports.mjs bench/anchor_watch/bench.ts "${1:-300}" "${2:-1000}" "${@:3}"
