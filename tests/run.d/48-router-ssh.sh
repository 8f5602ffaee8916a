# Router commands over real SSH: each test starts its own router stand-in (dropbear over a
# chrooted busybox tree with logging stubs, tests/fakes/router) on its own loopback address,
# inside a private network namespace with only loopback up (and 192.168.8.1 on it, the
# address routers have out of the box). Nothing these tests dial can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 900
source "$(dirname "$0")/netns.bash"
cd "$QB_BUILD/native"
work=$(mktemp -d /tmp/qb-router-suite-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The programs every stand-in's tree shares, made once and hard-linked into each.
bash "$QB_TOP/tests/fakes/router/router.sh" template "$work/template"
export QB_ROUTER_TEMPLATE="$work/template"
# Each test ends its stand-in by pid (and a killed test takes it along); ctest gives each
# test five minutes (a stand-in on a busy machine may take a minute and a half to start).
run_in_netns 48-router-ssh "ip addr add 192.168.8.1/32 dev lo && \
  ctest --output-on-failure -L '^netns_router\$' --no-tests=error --timeout 300 -j 8"
