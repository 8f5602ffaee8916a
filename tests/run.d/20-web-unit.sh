# The page's layer map, its types, then page logic and fakes under Vitest.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 1200
cd "$QB_TOP"
node tools/check-layers.mjs
# The type check uses one core: it runs beside the Vitest runs, its output printed after them.
types=$(mktemp /tmp/qb-types-XXXXXX)
npx tsc -p tsconfig.json --noEmit >"$types" 2>&1 &
tsc_pid=$!
trap 'kill "$tsc_pid" 2>/dev/null || true; rm -f "$types"' EXIT
# Logic files share their workers' modules, so they run in a random order of files and tests
# each time: a file that leaves state behind fails here, not only when the file list changes.
# Vitest prints the seed; QB_SHUFFLE_SEED=<seed> repeats that order.
npx vitest run --config web/vitest.config.ts --project logic --sequence.shuffle ${QB_SHUFFLE_SEED:+--sequence.seed="$QB_SHUFFLE_SEED"}
npx vitest run --config web/vitest.config.ts --project '!logic'
types_rc=0
wait "$tsc_pid" || types_rc=$?
cat "$types"
if [ "$types_rc" != 0 ]; then
  echo "20-web-unit: the type check failed" >&2
  exit 1
fi
