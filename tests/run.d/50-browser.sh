# The built page in a headless Chromium (Debian's, driven by playwright-core), and its
# start-up in the real executable's window. For the browser the page is built against the
# fake cloud on a fixed loopback port and the identity emulator, served from a small static
# server, and used the way a person would. Everything runs in a private network namespace,
# so the fixed ports are this run's alone and nothing the browser, the window or the
# emulator tries to reach (the web fonts, the tool's update check) can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 1200
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

if [ ! -x /usr/bin/chromium ]; then
  echo "chromium is not installed (tools/install-deps.sh installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
. "$QB_TOP/tests/e2e/identity-emulator.sh"
cleanup() {
  stop_identity_emulator
  rm -rf "$work"
}
trap cleanup EXIT

start_identity_emulator "$work"

fake_cloud_port=18787
# The online app's address: the hub sign-in test serves the same build there and as a
# hub's copy on another port.
web_app_port=18790
export QB_BROWSER_PAGE="$work/page"
export QB_BROWSER_CLOUD_PORT=$fake_cloud_port
export QB_BROWSER_WEB_APP_PORT=$web_app_port
export QB_AUTH_EMULATOR=$IDENTITY_EMULATOR_URL
export QB_BROWSER_DEMO_EMAIL=demo@demo.quaybright.test
export QB_BROWSER_DEMO_PASSWORD=demo-harbour-light

# The web fonts point at a closed loopback port, so the page does not wait on a lookup.
QB_WEB_OUT="$QB_BROWSER_PAGE" \
  VITE_QB_API_BASE="http://127.0.0.1:$fake_cloud_port" \
  VITE_QB_WEB_APP_URL="http://127.0.0.1:$web_app_port" \
  VITE_FIREBASE_AUTH_EMULATOR="$IDENTITY_EMULATOR_URL" \
  VITE_QB_DEMO_EMAIL="$QB_BROWSER_DEMO_EMAIL" \
  VITE_QB_DEMO_PASSWORD="$QB_BROWSER_DEMO_PASSWORD" \
  VITE_QB_WEB_FONT_STYLES=http://127.0.0.1:9 \
  VITE_QB_WEB_FONT_FILES=http://127.0.0.1:9 \
  npx --no-install vite build --config web/vite.config.ts --logLevel warn

# The map test page: one map whose tile hosts, API host included, are the fake chart
# services on their own fixed port.
charts="http://127.0.0.1:18790"
export QB_BROWSER_MAP_PAGE="$work/map-page"
export QB_BROWSER_CHARTS_PORT=18790
QB_WEB_OUT="$QB_BROWSER_MAP_PAGE" \
  VITE_QB_API_BASE="$charts" \
  VITE_QB_VECTOR_TILES="$charts" \
  VITE_QB_OSM_TILES="$charts" \
  VITE_QB_SEAMARK_TILES="$charts" \
  VITE_QB_NOAA_CHARTS="$charts" \
  VITE_QB_USGS_BASEMAP="$charts" \
  VITE_QB_INLAND_ENC="$charts" \
  VITE_QB_NOAA_BATHYMETRY="$charts" \
  npx --no-install vite build --config tests/e2e/mapPage/vite.config.ts --logLevel warn

npx vitest run --config web/vitest.browser.config.ts

# The same start-up in the real executable's window.
app="$QB_BUILD/native/src/shell/quaybright"
if [ ! -x "$app" ]; then
  echo "missing $app: build first" >&2
  exit 1
fi
QB_BINARY="$app" xvfb-run -a node --test tests/e2e/startup.window.test.mjs
