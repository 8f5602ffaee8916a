# The built page in a headless Chromium (Debian's, driven by playwright-core). The page is
# built here once (and once more as the online app ships it, for a browser) against the fake
# cloud on a fixed loopback port and the identity emulator,
# served from a small static server, and used the way a person would; nothing of the native
# build is used, so the suite starts while that build runs. Everything runs in a private
# network namespace, so the fixed ports are this run's alone and nothing the browser or the
# emulator tries to reach (the web fonts, the tool's update check) can leave the machine.
# The test files run in lanes side by side (QB_BROWSER_LANES, by default half the cores, at
# most 4), each lane in a namespace of its own with its own emulator
# (tests/e2e/browser-lane.sh), so the same fixed ports serve every lane.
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
trap 'rm -rf "$work"' EXIT
. "$QB_TOP/tests/e2e/identity-emulator.sh"
emulator_url=$(identity_emulator_url)

fake_cloud_port=18787
# The online app's address: the hub sign-in test serves the same build there and as a
# hub's copy on another port.
web_app_port=18790
export QB_BROWSER_PAGE="$work/page"
# The page as the online app ships it (built for a browser).
export QB_BROWSER_WEB_BUILD_PAGE="$work/web-build-page"
export QB_BROWSER_CLOUD_PORT=$fake_cloud_port
export QB_BROWSER_WEB_APP_PORT=$web_app_port
export QB_BROWSER_DEMO_EMAIL=demo@demo.quaybright.test
export QB_BROWSER_DEMO_PASSWORD=demo-harbour-light
export QB_BROWSER_MAP_PAGE="$work/map-page"
export QB_BROWSER_CHARTS_PORT=18790

# The lanes start their emulators while the pages build, and take files once they are built.
# The largest files first, so no lane is left with a long one at the end.
ls -S tests/e2e/*.browser.test.ts >"$work/queue"
lanes=${QB_BROWSER_LANES:-$(( $(nproc) / 2 ))}
[ "$lanes" -ge 1 ] || lanes=1
[ "$lanes" -le 4 ] || lanes=4
files=$(wc -l <"$work/queue")
echo "browser tests: $files files in $lanes lanes"
pids=()
for _ in $(seq "$lanes"); do
  unshare -n bash tests/e2e/browser-lane.sh "$work/queue" "$work/output.lock" "$work/pages" &
  pids+=($!)
done

# The web fonts point at a closed loopback port, so the page does not wait on a lookup.
# Then the same page as the online app ships it (a browser build), for what a browser offers
# and refuses because it cannot reach devices on the vessel network; after the first, since
# Vite builds one project at a time.
{
QB_WEB_OUT="$QB_BROWSER_PAGE" \
  VITE_QB_API_BASE="http://127.0.0.1:$fake_cloud_port" \
  VITE_QB_WEB_APP_URL="http://127.0.0.1:$web_app_port" \
  VITE_FIREBASE_AUTH_EMULATOR="$emulator_url" \
  VITE_QB_DEMO_EMAIL="$QB_BROWSER_DEMO_EMAIL" \
  VITE_QB_DEMO_PASSWORD="$QB_BROWSER_DEMO_PASSWORD" \
  VITE_QB_WEB_FONT_STYLES=http://127.0.0.1:9 \
  VITE_QB_WEB_FONT_FILES=http://127.0.0.1:9 \
  npx --no-install vite build --config web/vite.config.ts --logLevel warn &&
QB_WEB_OUT="$QB_BROWSER_WEB_BUILD_PAGE" \
  VITE_QB_BUILD_TARGET=web \
  VITE_QB_API_BASE="http://127.0.0.1:$fake_cloud_port" \
  VITE_QB_WEB_APP_URL="http://127.0.0.1:$web_app_port" \
  VITE_FIREBASE_AUTH_EMULATOR="$emulator_url" \
  VITE_QB_WEB_FONT_STYLES=http://127.0.0.1:9 \
  VITE_QB_WEB_FONT_FILES=http://127.0.0.1:9 \
  npx --no-install vite build --config web/vite.config.ts --logLevel warn
} &
app_build=$!

# The map test page: one map whose tile hosts, API host included, are the fake chart
# services on their own fixed port.
charts="http://127.0.0.1:18790"
QB_WEB_OUT="$QB_BROWSER_MAP_PAGE" \
  VITE_QB_API_BASE="$charts" \
  VITE_QB_VECTOR_TILES="$charts" \
  VITE_QB_OSM_TILES="$charts" \
  VITE_QB_SEAMARK_TILES="$charts" \
  VITE_QB_NOAA_CHARTS="$charts" \
  VITE_QB_USGS_BASEMAP="$charts" \
  VITE_QB_INLAND_ENC="$charts" \
  VITE_QB_NOAA_BATHYMETRY="$charts" \
  npx --no-install vite build --config tests/e2e/mapPage/vite.config.ts --logLevel warn &
map_build=$!
pages_rc=0
wait "$app_build" || pages_rc=1
wait "$map_build" || pages_rc=1
if [ "$pages_rc" = 0 ]; then
  touch "$work/pages.ok"
else
  touch "$work/pages.failed"
  echo "browser tests: the pages did not build" >&2
fi

failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
touch "$work/queue.results"
echo "browser tests: $(grep -c '^passed ' "$work/queue.results" || true) of $files files passed"
grep '^failed ' "$work/queue.results" || true
if [ -s "$work/queue" ]; then
  echo "browser tests: not run (a lane stopped early):" $(cat "$work/queue")
  failed=1
fi
[ "$pages_rc" = 0 ] || failed=1
exit "$failed"
