# The computer's location through GeoClue 2's own daemon (the package's geoclue), on a
# system bus of this suite's own (dbus-daemon of type system on a socket in a scratch
# directory), fed NMEA by the fake source over GeoClue's UNIX NMEA socket, with the
# package's demo agent running (without an agent GetClient waits for one). A test
# configuration is bind-mounted over /etc/geoclue/geoclue.conf inside a private mount
# namespace: every source off but network NMEA, the demo agent allowed, "quaybright" allowed
# as a system application and "denied" refused. Everything runs in private network, mount
# and process namespaces, so nothing outlives the suite and nothing can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 300
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  if ! unshare -n --mount --pid --fork true 2>/dev/null; then
    echo "47-geoclue: cannot create private network, mount and process namespaces (needs unshare and root); refusing to run." >&2
    exit 1
  fi
  exec unshare -n --mount --pid --fork --mount-proc env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

geoclue=/usr/libexec/geoclue
agent=/usr/libexec/geoclue-2.0/demos/agent
for need in "$geoclue" "$agent" /etc/geoclue/geoclue.conf; do
  if [ ! -e "$need" ]; then
    echo "47-geoclue: $need is missing (tools/install-deps.sh installs geoclue-2.0)" >&2
    exit 1
  fi
done
test_bin="$QB_BUILD/native/tests/position/qb_test_geoclue"
if [ ! -x "$test_bin" ]; then
  echo "missing $test_bin: build first" >&2
  exit 1
fi

work=$(mktemp -d /tmp/qb-geoclue-XXXXXX)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  pids=()
}
bus_pid=
cleanup() {
  stop_all
  [ -n "$bus_pid" ] && pids=("$bus_pid") && stop_all
  umount /etc/geoclue/geoclue.conf 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/geoclue.conf" <<'EOF'
[agent]
whitelist=geoclue-demo-agent

[network-nmea]
enable=true

[3g]
enable=false

[cdma]
enable=false

[modem-gps]
enable=false

[wifi]
enable=false

[compass]
enable=false

[quaybright]
allowed=true
system=true
users=

[denied]
allowed=false
system=false
users=
EOF
mount --bind "$work/geoclue.conf" /etc/geoclue/geoclue.conf

cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF

wait_for() { # wait_for SECONDS WHAT COMMAND...
  local secs=$1 what=$2
  shift 2
  for _ in $(seq $((secs * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "47-geoclue: $what did not happen within $secs s" >&2
  for log in "$work"/*.log; do echo "--- $log" >&2; cat "$log" >&2 || true; done
  return 1
}

dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.log" 2>&1 &
bus_pid=$!
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"
wait_for 10 "the system bus" test -S "$work/system_bus_socket"

geoclue_owned() {
  gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.GeoClue2 | grep -q true
}
export -f geoclue_owned

# scene PACE: the fake feed at PACE on a fresh socket, GeoClue reading it, the demo agent.
scene() {
  local pace=$1 sock="$work/nmea-$1.sock"
  node --import "file://$QB_TOP/node_modules/tsx/dist/loader.mjs" "$QB_TOP/tests/fakes/nmea/main.ts" \
    --unix "$sock" --pace "$pace" --interval 200 >"$work/nmea-$pace.log" 2>&1 </dev/null &
  pids+=($!)
  wait_for 60 "the fake NMEA source on $sock" test -S "$sock"
  G_MESSAGES_DEBUG=all "$geoclue" -t 0 --nmea-socket="$sock" >"$work/geoclue-$pace.log" 2>&1 &
  pids+=($!)
  wait_for 20 "GeoClue on the bus" geoclue_owned
  "$agent" >"$work/agent-$pace.log" 2>&1 &
  pids+=($!)
}

status=0
scene lines
"$test_bin" --gtest_filter='GeoClueLive.*' || status=1
stop_all # the fake, GeoClue and the agent of this scene; the bus stays
wait_for 10 "GeoClue leaving the bus" bash -c '! geoclue_owned'
scene silent
"$test_bin" --gtest_filter='GeoClueSilent.*' || status=1
if [ "$status" != 0 ]; then
  for log in "$work"/*.log; do echo "--- $log" >&2; tail -40 "$log" >&2 || true; done
fi
exit "$status"
