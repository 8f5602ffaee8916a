# The page's layer map, then page logic and fakes under Vitest.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 1200
cd "$QB_TOP"
node tools/check-layers.mjs
npx tsc -p tsconfig.json --noEmit
# Logic files share their workers' modules, so they run in a random order of files and tests
# each time: a file that leaves state behind fails here, not only when the file list changes.
# Vitest prints the seed; QB_SHUFFLE_SEED=<seed> repeats that order.
npx vitest run --config web/vitest.config.ts --project logic --sequence.shuffle ${QB_SHUFFLE_SEED:+--sequence.seed="$QB_SHUFFLE_SEED"}
npx vitest run --config web/vitest.config.ts --project '!logic'
