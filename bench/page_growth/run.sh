#!/usr/bin/env bash
# What one update costs as what the page holds grows: the built page in headless Chromium
# against the fake cloud and the identity emulator, each case a ratio of its cost on a large
# vessel against a small one, measured side by side in one run (bench/page_growth/growth.ts).
# Runs in a private network namespace (as root), so the page, the browser and the emulator
# reach loopback only. Exits 1 when a goal is missed.
# Usage: bench/page_growth/run.sh   (QB_BENCH_ROUNDS, QB_BENCH_CASES: see growth.ts;
# QB_BENCH_PAGE: a page already built this way, kept as it is)
set -euo pipefail
QB_TOP=$(cd "$(dirname "$0")/../.." && pwd)
export QB_TOP
if [ "${QB_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
cd "$QB_TOP"
. "$QB_TOP/tests/e2e/identity-emulator.sh"
with_emulator_scratch

# The page as the browser tests build it: against the fake cloud on a fixed loopback port,
# the emulator, and web fonts on a closed port.
cloud_port=18787
page=${QB_BENCH_PAGE:-$work/page}
[ -n "${QB_BENCH_PAGE:-}" ] || build_page_against_fakes "$page" "$cloud_port"
start_identity_emulator "$work"
QB_BROWSER_PAGE="$page" QB_BROWSER_CLOUD_PORT=$cloud_port QB_AUTH_EMULATOR=$IDENTITY_EMULATOR_URL \
  timeout 3600 npx --no-install tsx bench/page_growth/growth.ts
