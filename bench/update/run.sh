#!/usr/bin/env bash
# The self-updater's download and signature check of a 64 MiB release against the curl tool
# followed by `minisign -V`, the same file from the same loopback server, in alternating
# pairs. Usage: bench/update/run.sh [PAIRS]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
for tool in curl minisign openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (tools/install-deps.sh installs it)" >&2; exit 1; }
done
cmake -S "$TOP" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target qb_bench_update >/dev/null
cd "$TOP"
exec "$BUILD/bench/update/qb_bench_update" "${1:-5}"
