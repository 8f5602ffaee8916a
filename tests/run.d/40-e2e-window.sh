# The real executable in a real window under Xvfb, driven through WebKitWebDriver: the window,
# its bridge and events (tests/e2e/window.test.mjs), then the page's start-up
# (tests/e2e/startup.window.test.mjs), one after the other. It runs in a private network
# namespace with only loopback up: the page it loads would reach for the cloud and map
# services, and nothing may leave this machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_TOP"
app="$QB_BUILD/native/src/shell/quaybright"
if [ ! -x "$app" ]; then
  echo "missing $app: build first" >&2
  exit 1
fi
export QB_BINARY="$app"
exec unshare -n bash -c 'ip link set lo up && exec xvfb-run -a -n "${QB_XVFB_SERVERNUM:-99}" node --test --test-concurrency=1 tests/e2e/window.test.mjs tests/e2e/startup.window.test.mjs'
