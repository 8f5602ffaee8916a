# Page code against real native code (tests/**/*.native.test.ts and .tsx): the built
# qb-invoke runs native commands (lan_http_request, raw_linktap_post) and serves the real
# web-hook receiver, beside the fakes of the hub, a LinkTap gateway and Shelly devices on
# loopback (port 80 of 127.0.0.2 for the first two; a Shelly's set-up hotspot address
# 192.168.33.1 and a vessel network 192.168.8.0/24 with this computer at .23, its devices
# at .77 and .140 and the rest of the /24 silent). Inside a private network namespace with
# only loopback up: the fixed ports are this run's alone, and nothing the page dials can
# leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 900
cd "$QB_TOP"
. "$QB_TOP/tests/run.d/netns.bash"
export QB_INVOKE="$QB_BUILD/native/tools/qb-invoke/qb-invoke"
run_in_netns 45-native-page 'ip addr add 192.168.33.1/32 dev lo && ip addr add 192.168.8.23/24 dev lo && ip addr add 192.168.8.77/32 dev lo && ip addr add 192.168.8.140/32 dev lo && QB_IN_NETNS=1 npx vitest run --config tests/vitest.native.config.ts'
