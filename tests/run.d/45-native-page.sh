# Page code against real native code (tests/**/*.native.test.ts and .tsx): the built
# qb-invoke runs native commands (lan_http_request, raw_linktap_post) and serves the real
# web-hook receiver, beside the fakes of the hub, a LinkTap gateway and a Shelly device on
# loopback (port 80 of 127.0.0.2 for the last two). Inside a private network namespace with
# only loopback up: the fixed ports are this run's alone, and nothing the page dials can
# leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 900
cd "$QB_TOP"
. "$QB_TOP/tests/run.d/netns.bash"
export QB_INVOKE="$QB_BUILD/native/tools/qb-invoke/qb-invoke"
run_in_netns 45-native-page 'npx vitest run --config tests/vitest.native.config.ts'
