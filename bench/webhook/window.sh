#!/usr/bin/env bash
# The real window's web-hook receiver under the receiver-attack suite's loads, timed against
# the same window quiet (bench/webhook/window.mjs; see bench/README.md). In a private network
# namespace with only loopback up, where port 3030 is this run's alone, under xvfb-run
# (QB_XVFB_SERVERNUM, else any free server). The executable is the main build's unless
# QB_BENCH_BUILD names another build dir.
# Usage: bench/webhook/window.sh
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
export QB_BINARY="$BUILD/src/shell/quaybright"
if [ ! -x "$QB_BINARY" ]; then
  echo "missing $QB_BINARY: build first (./dev build)" >&2
  exit 1
fi
cd "$TOP"
exec unshare -n bash -c 'ip link set lo up && exec xvfb-run -a ${QB_XVFB_SERVERNUM:+-n "$QB_XVFB_SERVERNUM"} node bench/webhook/window.mjs'
