#!/usr/bin/env bash
# Launch to the sign-in card in the local-mode window (with the stand-ins beside it) against a
# bare WebKitGTK window loading a one-line page, and the demo sign-in to the dashboard; the
# cloud build's start is printed beside them. See bench/README.md.
# usage: bench/signin_card.sh [ROUNDS]  (as root; exits 1 when the goal is missed)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QB_BENCH_BUILD:-build}
ROUNDS=${1:-7}
export TOP=$PWD QB_TOP=$PWD BUILD ROUNDS
export QB_XVFB_SERVERNUM=${QB_XVFB_SERVERNUM:-99}
cmake --build "$BUILD/native" --target quaybright qb_bare_window >/dev/null
# Only loopback: no window may dial out, and the fixed local-mode ports are this run's.
exec timeout --kill-after=15 1800 unshare -n bash -c '
  ip link set lo up
  . tools/localmode/localmode.bash
  local_mode_build "$BUILD" >/dev/null
  local_mode_run "$BUILD" -- xvfb-run -a -n "$QB_XVFB_SERVERNUM" node bench/signin_card.mjs \
    "$BUILD/native/bench/qb_bare_window" "$(local_mode_binary "$BUILD")" "$ROUNDS" "$BUILD/native/src/shell/quaybright"'
