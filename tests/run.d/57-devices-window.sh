# Settings → Devices in the real window, as a new user of an empty vessel: the local-mode
# window (quaybright-local) with local mode's stand-ins (--no-hub) and the vessel's devices
# (tests/e2e/deviceFakes.ts: a LinkTap gateway, a Shelly flood sensor, a GL.iNet router, a
# Quaybright OS router's SSH; the vessel's hub on 127.0.0.1:8722 with the routers it manages) on
# 192.168.8.0/24, which the namespace puts on loopback with this computer at .23, driven
# through WebKitWebDriver under Xvfb, desktop notifications recorded on a private session bus. In a private network namespace, so the fixed ports and
# the LAN addresses are this run's alone and nothing can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
# The local-mode window (shared with the local-mode suite) is built first.
time_limit 1500
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "57-devices-window: cannot create a private network namespace (needs unshare and root); refusing to run." >&2
    exit 1
  fi
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
ip addr add 192.168.8.23/24 dev lo

export TOP=$QB_TOP
. "$QB_TOP/tools/localmode/localmode.bash"

local_mode_build "$QB_BUILD"
export QB_BINARY="$(local_mode_binary "$QB_BUILD")"
# The stand-ins seed their vessel for an account of this run's own, a member who may see
# and change the vessel's secrets.
export QB_LOCAL_DEMO_EMAIL=owner@petrel.test
export QB_LOCAL_DEMO_PASSWORD="pw-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
work=$(mktemp -d /tmp/qb-devices-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The window's desktop notifications go to a recorder that owns the notification service's
# name on a session bus of this run's own (dbus-run-session), so the test sees the flood's.
export QB_NOTIFY_LOG="$work/notifications.jsonl"
status=0
limited 600 dbus-run-session -- bash -c '
  set -euo pipefail
  /usr/bin/python3 "$QB_TOP/tests/fakes/notify/recording_daemon.py" "$QB_NOTIFY_LOG" > "$QB_NOTIFY_LOG.ready" &
  daemon=$!
  trap "kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true" EXIT
  for _ in $(seq 100); do grep -q ready "$QB_NOTIFY_LOG.ready" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$QB_NOTIFY_LOG.ready" || { echo "the notification recorder did not start" >&2; exit 1; }
  . "$QB_TOP/tools/localmode/localmode.bash"
  local_mode_run "$QB_BUILD" --no-hub -- xvfb-run -a -n "${QB_XVFB_SERVERNUM:-99}" node --test tests/e2e/settingsDevices.window.test.mjs
' || status=$?
if [ "$status" -eq 124 ]; then
  echo "devices window: the test did not end within 600 s" >&2
fi
exit "$status"
