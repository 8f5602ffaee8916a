# The page's navigator.geolocation in the real executable's window under Xvfb, driven by
# WebKitWebDriver, answered by the location broker on the scripted provider. In a private
# network namespace with only loopback up: nothing the page reaches for can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 300
cd "$QB_TOP"
app="$QB_BUILD/native/src/shell/quaybright"
if [ ! -x "$app" ]; then
  echo "missing $app: build first" >&2
  exit 1
fi
export QB_BINARY="$app"
exec unshare -n bash -c 'ip link set lo up && exec xvfb-run -a -n "${QB_XVFB_SERVERNUM:-99}" node --test tests/e2e/geolocation.window.test.mjs'
