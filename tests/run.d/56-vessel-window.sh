# A flood in the real window whatever is on screen: the local-mode window (quaybright-local) with
# local mode's stand-ins (the identity emulator and the fake cloud; --no-hub, so the test runs
# the fake hub itself and can take it away) and a fake LinkTap gateway on 127.0.0.2:80,
# driven through WebKitWebDriver under Xvfb; and the Connectivity hub card as the fake cloud
# and the fake hub are ended in turn. In a private network namespace, so the fixed ports are
# this run's alone and nothing can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
# The local-mode window (shared with the local-mode suite) is built first.
time_limit 1500
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "56-vessel-window: cannot create a private network namespace (needs unshare and root); refusing to run." >&2
    exit 1
  fi
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

export TOP=$QB_TOP
. "$QB_TOP/tools/localmode/localmode.bash"

local_mode_build "$QB_BUILD"
export QB_BINARY="$(local_mode_binary "$QB_BUILD")"
# The window signs in as local mode's crew account, as the README says: the demo account
# never sees the vessel's secrets, and the flood report is judged by the web-hook secret.
export QB_LOCAL_CREW_EMAIL QB_LOCAL_CREW_PASSWORD
status=0
limited 900 bash -c '. "$1"; shift; local_mode_run "$@"' _ "$QB_TOP/tools/localmode/localmode.bash" \
  "$QB_BUILD" --no-hub -- xvfb-run -a -n "${QB_XVFB_SERVERNUM:-99}" bash -c '
    # The hub card test ends the cloud (and starts it again): it runs after the flood test,
    # whose window never meets a cloud started afresh.
    rc=0
    node --test tests/e2e/vesselFlood.window.test.mjs || rc=1
    node --test tests/e2e/hubReach.window.test.mjs || rc=1
    exit "$rc"' || status=$?
if [ "$status" -eq 124 ]; then
  echo "vessel window: the test did not end within 900 s" >&2
fi
exit "$status"
