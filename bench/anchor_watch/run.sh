#!/usr/bin/env bash
# The anchor watch's alarm rule on simulated nights and drags (no timing; it counts).
# Usage: bench/anchor_watch/run.sh [NIGHTS] [DRAGS]   (defaults 100 and 1000)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
cd "$TOP"
exec npx --no-install tsx bench/anchor_watch/bench.ts "${1:-100}" "${2:-1000}"
