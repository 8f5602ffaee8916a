#!/usr/bin/env bash
# A graph route's shore approach against a 5,000-vertex shoreline, planned in headless
# Chromium with the page's worker and with everything on the page thread: the longest task
# the page thread ran for each. Runs in a private network namespace (as root), so the page
# and the browser reach loopback only.
# Usage: bench/approach/run.sh
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${QB_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
cd "$TOP"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
npx --no-install vite build --config bench/approach/vite.config.ts --outDir "$work/page" >/dev/null
timeout 900 npx --no-install tsx bench/approach/bench.ts "$work/page"
