# The real executable's web-hook receiver under attack (trickling, idle, endless, pipelined,
# half-closed and malformed callers, huge reports, report floods) and its NMEA listeners fed
# as fast as loopback carries, with the page's listeners watching through
# WebKitWebDriver, under Xvfb. Inside a private network namespace with only loopback up:
# port 3030 is this run's alone, and nothing the page reaches for can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 900
cd "$QB_TOP"
app="$QB_BUILD/native/src/shell/quaybright"
if [ ! -x "$app" ]; then
  echo "missing $app: build first" >&2
  exit 1
fi
export QB_BINARY="$app"
exec unshare -n bash -c 'ip link set lo up && exec xvfb-run -a -n "${QB_XVFB_SERVERNUM:-99}" node --test tests/e2e/receiverAttack.window.test.mjs'
