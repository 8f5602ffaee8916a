#!/usr/bin/env bash
# Launch to the sign-in card in the real window, cloud build and local-mode build (with the
# stand-ins beside it); see bench/README.md. usage: bench/signin_card.sh [RUNS]  (as root)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QB_BENCH_BUILD:-build}
RUNS=${1:-5}
export TOP=$PWD QB_TOP=$PWD BUILD RUNS
# Only loopback: neither build may dial out, and the fixed local-mode ports are this run's.
exec timeout --kill-after=15 900 unshare -n bash -c '
  ip link set lo up
  echo "cloud build ($BUILD/native):"
  xvfb-run -a node bench/signin_card.mjs "$BUILD/native/src/shell/quaybright" "$RUNS"
  . tools/localmode/localmode.bash
  local_mode_build "$BUILD" >/dev/null
  echo "local mode ($(local_mode_binary "$BUILD"), with the stand-ins):"
  local_mode_run "$BUILD" -- xvfb-run -a node bench/signin_card.mjs "$(local_mode_binary "$BUILD")" "$RUNS"'
