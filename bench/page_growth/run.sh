#!/usr/bin/env bash
# What one update costs as what the page holds grows: each case a ratio of its cost at a large
# size against a small one, measured side by side in one run. Exits 1 when a goal is missed.
# Usage: bench/page_growth/run.sh   (QB_BENCH_PATCHES, QB_BENCH_ROUNDS pick the batch sizes)
set -euo pipefail
cd "$(dirname "$0")/../.."
npx --no-install tsx bench/page_growth/topicPatch.ts
