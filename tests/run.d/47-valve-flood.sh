# A flood stops the valve, end to end: the real web-hook receiver (qb-invoke on
# 127.0.0.1:3030) reports the flood to a mounted valve card, which stops its valve through
# the fake hub, or without a hub through the real raw_linktap_post to a fake LinkTap
# gateway on port 80 of 127.0.0.2. Inside a private network namespace with only loopback
# up: port 80 is this run's alone, and nothing the page dials can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_TOP"
. "$QB_TOP/tests/run.d/netns.bash"
export QB_INVOKE="$QB_BUILD/native/tools/qb-invoke/qb-invoke"
run_in_netns 47-valve-flood 'npx vitest run --config tests/valves/vitest.config.ts'
