#!/usr/bin/env bash
# What the page keeps under a stream of genuine flood reports: the built page (not minified,
# so the heap's constructors keep their names) in headless Chromium against the fake cloud,
# the fake hub and the identity emulator, the shell's bridge stood in for so the page receives
# "flood-alarm" events as in the window; heap snapshots over the DevTools protocol after
# forced collections (bench/flood_heap/heap.ts). Runs in a private network namespace (as
# root), so the page, the browser and the emulator reach loopback only. Exits 1 when a
# snapshot is missing or the goal is missed.
# Usage: bench/flood_heap/run.sh   (QB_HEAP_STAGE_SECONDS, QB_HEAP_STAGES, QB_HEAP_RATE,
# QB_HEAP_PROBE_SECONDS, QB_HEAP_SNAPSHOTS: see heap.ts; QB_BENCH_PAGE: a page already built
# this way, kept as it is)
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

cloud_port=18787
page=${QB_BENCH_PAGE:-$work/page}
[ -n "${QB_BENCH_PAGE:-}" ] || build_page_against_fakes "$page" "$cloud_port" --minify false
start_identity_emulator "$work"
QB_BROWSER_PAGE="$page" QB_BROWSER_CLOUD_PORT=$cloud_port QB_AUTH_EMULATOR=$IDENTITY_EMULATOR_URL \
  QB_HEAP_SCRATCH="$work" timeout 7200 npx --no-install tsx bench/flood_heap/heap.ts
