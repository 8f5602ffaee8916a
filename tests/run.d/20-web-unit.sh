# Page logic and fakes under Vitest.
set -euo pipefail
cd "$QB_TOP"
npx tsc -p tsconfig.json --noEmit
npx vitest run --config web/vitest.config.ts
