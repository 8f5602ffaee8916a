# The alarm engine's flood watcher against the real web-hook receiver: qb-invoke serves
# the receiver on 127.0.0.1 (a free port) and the page's watcher, mounted in a small
# harness, is fed the receiver's events. Loopback only.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_TOP"
QB_INVOKE="$QB_BUILD/native/tools/qb-invoke/qb-invoke" npx vitest run --config tests/alarm/vitest.config.ts
