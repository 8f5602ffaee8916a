#!/usr/bin/env bash
# The dashboard of 200 devices with a sensor reporting every second, in the plain local-mode
# window; see bench/README.md.
# usage: bench/dashboard_soak/run.sh [short]   (as root)
#   QB_DASH_SECONDS (600): how long the 200-device dashboard is measured
#   QB_DASH_BASELINE_SECONDS (120): each of the two 5-device stretches, before and after it
#   QB_DASH_SETTLE_SECONDS (60): how long the 200 tiles report before their memory is taken
#   short: 60 / 30 / 20, for trying it
#   QB_DASH_BINARY runs another local-mode window (an earlier build) in place of the one built here.
#   For a developer: QB_DASH_PROFILE=1, QB_DASH_QUIET_SECONDS, QB_DASH_FRAMES=0, QB_DASH_STYLE
#   (bench/dashboard_soak/soak.ts says what each does).
# The window, local mode's stand-ins, the sensor and every caller run in a private network
# namespace with only loopback up (192.168.8.0/24 on it, this computer at .23): the fixed
# ports are this run's alone and nothing leaves the machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
export TOP=$PWD QB_TOP=$PWD
native=${QB_BENCH_BUILD:-build/native}
export QB_DASH_BUILD=${native%/native}

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
ip addr add 192.168.8.23/24 dev lo

if [ "${1:-}" = short ]; then
  export QB_DASH_SECONDS=${QB_DASH_SECONDS:-60} QB_DASH_BASELINE_SECONDS=${QB_DASH_BASELINE_SECONDS:-30} \
    QB_DASH_SETTLE_SECONDS=${QB_DASH_SETTLE_SECONDS:-20}
fi

. tools/localmode/localmode.bash
local_mode_build "$QB_DASH_BUILD" >/dev/null
work=$(mktemp -d /tmp/qb-dash-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QB_BINARY
QB_BINARY=$(realpath "${QB_DASH_BINARY:-$(local_mode_binary "$QB_DASH_BUILD")}")
export QB_NOTIFY_LOG="$work/notifications.jsonl"
export QB_LOCAL_CREW_EMAIL QB_LOCAL_CREW_PASSWORD
# WebKitWebDriver starts the window through this, so its stderr is kept in the case's home.
export QB_DASH_WRAPPER="$work/run-app.sh"
cat >"$QB_DASH_WRAPPER" <<WRAP
#!/bin/bash
exec "$QB_BINARY" "\$@" 2> >(tee -a "\$HOME/window-stderr" >&2)
WRAP
chmod +x "$QB_DASH_WRAPPER"

# A session bus of the run's own with the notification recorder on it, as the flood soak has:
# the page's desktop notifications go somewhere that answers.
# Not exec'd: the trap above removes the run's folder when it ends.
dbus-run-session -- bash -c '
  set -euo pipefail
  /usr/bin/python3 "$TOP/tests/fakes/notify/recording_daemon.py" "$QB_NOTIFY_LOG" >"$QB_NOTIFY_LOG.ready" &
  daemon=$!
  trap "kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true" EXIT
  for _ in $(seq 100); do grep -q ready "$QB_NOTIFY_LOG.ready" 2>/dev/null && break; sleep 0.1; done
  . "$TOP/tools/localmode/localmode.bash"
  local_mode_run "$QB_DASH_BUILD" -- xvfb-run -a -n "${QB_XVFB_SERVERNUM:-130}" \
    "$TOP/node_modules/.bin/tsx" bench/dashboard_soak/soak.ts
'
