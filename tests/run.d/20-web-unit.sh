# The page's layer map, then page logic and fakes under Vitest.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 1200
cd "$QB_TOP"
node tools/check-layers.mjs
npx tsc -p tsconfig.json --noEmit
npx vitest run --config web/vitest.config.ts
