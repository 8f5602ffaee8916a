# Settings → Devices end to end (the LinkTap valve wizard, the health check and its fixes,
# the gateway scan) through the built qb-invoke, inside a private network namespace of its
# own: loopback carries 192.168.4.20/24 as well, so the whole /24 is local (addresses nobody
# serves refuse at once), fake gateways and a Shelly sit on it, and nothing the commands
# dial can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "44-netns-devices: cannot create a private network namespace (needs unshare and root); refusing to run." >&2
    exit 1
  fi
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
ip addr add 192.168.4.20/24 dev lo

export QB_INVOKE="$QB_BUILD/native/tools/qb-invoke/qb-invoke"
npx vitest run --config tests/devices/vitest.config.ts
