# The Shelly client over real sockets: the fake Shelly device on loopback (port 80 of
# 127.0.0.2 for the end-to-end report), the real web-hook receiver on 127.0.0.1:3030 and
# the real lan_http_request, both through the built qb-invoke. It runs inside a private
# network namespace with only loopback up, because the page dials whatever address an
# event names and nothing it dials may leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_TOP"
. "$QB_TOP/tests/run.d/netns.bash"
export QB_INVOKE="$QB_BUILD/native/tools/qb-invoke/qb-invoke"
run_in_netns 46-shelly-netns 'npx vitest run --config tests/shelly/vitest.config.ts'
