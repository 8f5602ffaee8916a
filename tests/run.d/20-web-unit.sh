# The page's layer map, its types, then page logic and fakes under Vitest.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 1200
cd "$QB_TOP"
# Every step runs even when an earlier one failed; the suite names each step that failed.
failed=()
node tools/check-layers.mjs || failed+=("the layer check")
# The type check uses one core: it runs beside the Vitest runs, its output printed after them.
types=$(mktemp /tmp/qb-types-XXXXXX)
npx tsc -p tsconfig.json --noEmit >"$types" 2>&1 &
tsc_pid=$!
trap 'kill "$tsc_pid" 2>/dev/null || true; rm -f "$types"' EXIT
# Logic files share their workers' modules, so they run in a random order of files and tests
# each time: a file that leaves state behind fails here, not only when the file list changes.
# Vitest prints the seed; QB_SHUFFLE_SEED=<seed> repeats that order.
npx vitest run --config web/vitest.config.ts --project logic --sequence.shuffle ${QB_SHUFFLE_SEED:+--sequence.seed="$QB_SHUFFLE_SEED"} ||
  failed+=("the logic project")
npx vitest run --config web/vitest.config.ts --project '!logic' || failed+=("the other projects (mocking, screens)")
types_rc=0
wait "$tsc_pid" || types_rc=$?
cat "$types"
[ "$types_rc" = 0 ] || failed+=("the type check")
if [ "${#failed[@]}" -gt 0 ]; then
  for step in "${failed[@]}"; do echo "20-web-unit: $step failed" >&2; done
  exit 1
fi
