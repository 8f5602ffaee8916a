# Page tests that sweep addresses (hub discovery), inside a private network namespace: only
# the loopback device exists there, carrying 10.77.0.0/24 as well, so fake hubs can sit on
# a /24 of their own and nothing the tests dial can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
ip addr add 10.77.0.1/24 dev lo

npx vitest run --config web/vitest.netns.config.ts
