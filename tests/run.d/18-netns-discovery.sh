# Gateway discovery, Shelly discovery and the router candidates through the built qb-invoke,
# inside a private network namespace of their own: loopback carries 100.64.4.20/24 and
# then 192.168.4.20/24 as well, so the whole /24 is local (addresses nobody serves refuse at once), fake gateways
# and other hosts sit on it, and nothing a sweep or an announced address makes the
# commands dial can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 900
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "18-netns-discovery: cannot create a private network namespace (needs unshare and root); refusing to run." >&2
    exit 1
  fi
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
# A cellular modem's carrier-grade address comes first, as on many boats: the sweep must
# still take the private /24.
ip addr add 100.64.4.20/24 dev lo
ip addr add 192.168.4.20/24 dev lo

export QB_INVOKE="$QB_BUILD/native/tools/qb-invoke/qb-invoke"
npx vitest run --config tests/discovery/vitest.config.ts
