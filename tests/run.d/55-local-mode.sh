# Local mode, as `./dev run` starts it without a cloud: the window built against the
# stand-ins (quaybright-local in the main build), the identity emulator, the fake cloud, the fake hub and the chart
# and place-search stand-ins started beside it by tools/localmode, driven through
# WebKitWebDriver under Xvfb: the demo sign-in, a new user's sign-up with the mailed code and
# a vessel of their own, and a status-page link opened signed out. Afterwards none of the
# stand-ins may be left:
# each of their ports is free again. In a private network namespace, so the fixed ports are
# this run's alone and nothing can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
# The window's page and final link (beside the main build's objects) come first, then the run.
time_limit 1500
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

export TOP=$QB_TOP
. "$QB_TOP/tools/localmode/localmode.bash"

local_mode_build "$QB_BUILD"
export QB_BINARY="$(local_mode_binary "$QB_BUILD")"
status=0
limited 600 bash -c '. "$1"; shift; local_mode_run "$@"' _ "$QB_TOP/tools/localmode/localmode.bash" \
  "$QB_BUILD" -- xvfb-run -a -n "${QB_XVFB_SERVERNUM:-99}" node --test --test-concurrency=1 tests/e2e/localMode.window.test.mjs tests/e2e/localSignup.window.test.mjs tests/e2e/statusPage.window.test.mjs || status=$?
if [ "$status" -eq 124 ]; then
  echo "local mode: the window test did not end within 600 s" >&2
fi

left=$(node -e '
  const net = require("node:net");
  const ports = process.argv.slice(1).map(Number);
  Promise.all(ports.map((port) => new Promise((resolve) => {
    const s = net.connect(port, "127.0.0.1");
    s.once("connect", () => { s.destroy(); resolve(port); });
    s.once("error", () => resolve(null));
  }))).then((open) => console.log(open.filter(Boolean).join(" ")));
' "${QB_LOCAL_IDENTITY##*:}" 8787 8722 8788 8789)
if [ -n "$left" ]; then
  echo "local mode left something listening on 127.0.0.1 port(s) $left after the window ended" >&2
  status=1
fi
exit "$status"
