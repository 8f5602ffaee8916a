# The routers end to end: the add-router wizard finds a fake GL.iNet router at
# 192.168.8.1:80 through the real local_ipv4s and lan_http_request (one serving qb-invoke),
# adds it, and the router card reads it; the Quaybright OS install card and the router
# panel against the router stand-in's SSH on 192.168.8.1:22 (with the fake GL.iNet's RPC on
# :80 and the fake agent's door on :8181 beside it). Inside a private network namespace with only
# loopback up, carrying 192.168.8.23/24 (on loopback the whole /24 is local, so the
# addresses nobody serves refuse at once) — the same on a machine with a real network
# interface, and nothing the page dials can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 900
cd "$QB_TOP"
. "$QB_TOP/tests/run.d/netns.bash"
export QB_INVOKE="$QB_BUILD/native/tools/qb-invoke/qb-invoke"
run_in_netns 46-netns-routers 'ip addr add 192.168.8.23/24 dev lo && QB_IN_NETNS=1 npx vitest run --config tests/vitest.routers.config.ts'
