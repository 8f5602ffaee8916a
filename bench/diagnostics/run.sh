#!/usr/bin/env bash
# The page's fetch through the diagnostic capture against the bare fetch (loopback only).
# Usage: bench/diagnostics/run.sh [REQUESTS]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
cd "$TOP"
exec npx --no-install tsx bench/diagnostics/bench.ts "${1:-20000}"
