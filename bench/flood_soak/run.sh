#!/usr/bin/env bash
# The alarm under a night of flood reports, in the plain local-mode window; see bench/README.md.
# usage: bench/flood_soak/run.sh [CASE...]   (as root; cases storm, hour, forged, kill; all
# unless named). Durations: QB_FLOOD_STORM_SECONDS (600), QB_FLOOD_HOUR_SECONDS (3600),
# QB_FLOOD_FORGED_SECONDS (600), QB_FLOOD_KILL_SECONDS (180), or QB_FLOOD_SECONDS for all.
# QB_FLOOD_SETTLE_SECONDS (180): how long the page is left idle after its first alarm before a
# case counts its growth.
# QB_FLOOD_BINARY runs another local-mode window (a copy of an earlier build, to compare two
# side by side) in place of the one built here.
# The window, local mode's stand-ins and every caller run in a private network namespace with
# only loopback up: the fixed ports are this run's alone and nothing leaves the machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
export TOP=$PWD QB_TOP=$PWD
# The main build's tree (local mode's window is linked from its objects).
native=${QB_BENCH_BUILD:-build/native}
export QB_FLOOD_BUILD=${native%/native}

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
# A thousand hostile connections and the window's own files.
ulimit -n 8192

. tools/localmode/localmode.bash
local_mode_build "$QB_FLOOD_BUILD" >/dev/null
work=$(mktemp -d /tmp/qb-flood-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QB_BINARY
QB_BINARY=$(realpath "${QB_FLOOD_BINARY:-$(local_mode_binary "$QB_FLOOD_BUILD")}")
export QB_NOTIFY_LOG="$work/notifications.jsonl"
export QB_LOCAL_CREW_EMAIL QB_LOCAL_CREW_PASSWORD
# WebKitWebDriver starts the window through this, so its exit status (in the home of the case,
# which the bench gives each window) and its stderr are known afterwards.
export QB_FLOOD_WRAPPER="$work/run-app.sh"
cat >"$QB_FLOOD_WRAPPER" <<WRAP
#!/bin/bash
status=0
"$QB_BINARY" "\$@" 2> >(tee -a "\$HOME/window-stderr" >&2) || status=\$?
echo "\$status" > "\$HOME/app-status"
exit "\$status"
WRAP
chmod +x "$QB_FLOOD_WRAPPER"
export QB_FLOOD_CASES="$*"

# A session bus of the run's own, with the notification recorder on it before any window. The
# fake hub's line for each valve stop is left out of the output.
exec 2> >(grep --line-buffered -v '^fake hub: valve' >&2)
dbus-run-session -- bash -c '
  set -euo pipefail
  /usr/bin/python3 "$TOP/tests/fakes/notify/recording_daemon.py" "$QB_NOTIFY_LOG" >"$QB_NOTIFY_LOG.ready" &
  daemon=$!
  trap "kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true" EXIT
  for _ in $(seq 100); do grep -q ready "$QB_NOTIFY_LOG.ready" 2>/dev/null && break; sleep 0.1; done
  . "$TOP/tools/localmode/localmode.bash"
  local_mode_run "$QB_FLOOD_BUILD" -- xvfb-run -a -n "${QB_XVFB_SERVERNUM:-600}" node bench/flood_soak/soak.mjs $QB_FLOOD_CASES
'
