# Local mode: the window built against stand-ins on loopback instead of a cloud, with the
# stand-ins started beside it (tools/localmode/standins.ts). Sourced by ./dev and by the
# suite that tests it; TOP is the checkout.
#   local_mode_build BUILD             build local mode's window in the main build
#                                      (BUILD/native), from its objects
#   sanitize_build BUILD TARGET…       build TARGETs (quaybright-local is local mode's window)
#                                      in the tree the sanitizer suites share (BUILD/sanitize)
#   local_mode_binary BUILD [DIR]      the window built in BUILD/native, or in BUILD/DIR
#   local_mode_run BUILD [--no-hub] -- COMMAND…   start the stand-ins, run COMMAND, stop them
#                                      after it (--no-hub: COMMAND runs the fake hub itself)
# The demo account's address and password are settings of this mode (QB_LOCAL_DEMO_EMAIL,
# QB_LOCAL_DEMO_PASSWORD), and so are those of the crew account (QB_LOCAL_CREW_EMAIL,
# QB_LOCAL_CREW_PASSWORD), a co-owner of the same vessel: the demo account never sees a
# vessel's secrets, so the crew account is the one whose window takes a flood report signed
# with the web-hook secret. Both exist only in the local identity emulator.

QB_LOCAL_API="http://127.0.0.1:8787"
# The chart services stand-in (ENC Direct and the route tiles) and the place search's.
QB_LOCAL_CHARTS="http://127.0.0.1:8788"
QB_LOCAL_GEOCODER="http://127.0.0.1:8789"
QB_LOCAL_IDENTITY="http://127.0.0.1:$(node -e 'console.log(require(process.argv[1]).emulators.auth.port)' "$TOP/firebase.json")"
QB_LOCAL_DEMO_EMAIL=${QB_LOCAL_DEMO_EMAIL:-demo@demo.quaybright.test}
QB_LOCAL_DEMO_PASSWORD=${QB_LOCAL_DEMO_PASSWORD:-demo-harbour-light}
QB_LOCAL_CREW_EMAIL=${QB_LOCAL_CREW_EMAIL:-crew@harbour-light.test}
QB_LOCAL_CREW_PASSWORD=${QB_LOCAL_CREW_PASSWORD:-crew-harbour-light}

# Whether the environment names a cloud of its own (then local mode is not used).
cloud_configured() {
  [ -n "${VITE_QB_API_BASE:-}" ] && return 0
  local name
  for name in $(compgen -e); do
    case "$name" in VITE_FIREBASE_*) [ -n "${!name}" ] && return 0 ;; esac
  done
  return 1
}

local_mode_build() {
  # The main build is configured as ./dev build configures it, and only the local window's
  # page, its hosts and the final link are built beside what that build already holds.
  local_mode_cmake "$1/native" quaybright-local
}

# Everything under AddressSanitizer and UndefinedBehaviorSanitizer (QB_SANITIZE), the router
# tests and the window alike: tests/run.d/49-router-sanitizers.sh and 58-flood-soak.sh
# configure it identically, so what both link is compiled once and neither's configuration
# undoes the other's.
sanitize_build() {
  local build=$1/sanitize
  shift
  local_mode_cmake "$build" "$*" -DQB_SANITIZE=ON -DQB_BUILD_SHELL=ON -DQB_BUILD_TESTS=ON
}

# Configures DIR as local mode's window needs, with the further CMake SETTINGs, and builds
# TARGETS (one argument, the names separated by spaces).
local_mode_cmake() {
  local build=$1 targets launcher=()
  read -r -a targets <<<"$2"
  local extra=("${@:3}")
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # The page talks to the fake cloud and the emulator, and the policy admits exactly those
  # two loopback origins in place of the maker's API and the identity token service; the
  # chart services and the place search are the stand-ins' too, in place of NOAA's ENC
  # Direct and the public geocoder, and the route tiles are read from the chart stand-in.
  mkdir -p "$build"
  # Suites run side by side build here one at a time, the later ones finding built what they
  # share.
  (
    flock 9
    cmake -S "$TOP" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${extra[@]}" \
      "-DQB_LOCAL_HOSTS=MAKER_API=$QB_LOCAL_API;IDENTITY_TOKEN=$QB_LOCAL_IDENTITY;NOAA_ENC=$QB_LOCAL_CHARTS;GEOCODER=$QB_LOCAL_GEOCODER" \
      "-DQB_LOCAL_WEB_BUILD_ENV=VITE_QB_API_BASE=$QB_LOCAL_API;VITE_FIREBASE_AUTH_EMULATOR=$QB_LOCAL_IDENTITY;VITE_QB_DEMO_EMAIL=$QB_LOCAL_DEMO_EMAIL;VITE_QB_DEMO_PASSWORD=$QB_LOCAL_DEMO_PASSWORD;VITE_QB_ROUTE_TILES=$QB_LOCAL_CHARTS;VITE_QB_PLACE_SEARCH_URL=$QB_LOCAL_GEOCODER/api" \
      >/dev/null
    cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
  ) 9>"$build/.build-lock"
}

local_mode_binary() {
  echo "$1/${2:-native}/src/shell/quaybright-local"
}

local_mode_run() {
  local build=$1 own=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    own+=("$1")
    shift
  done
  [ "${1:-}" = -- ] && shift
  "$TOP/node_modules/.bin/tsx" "$TOP/tools/localmode/standins.ts" \
    --demo-email "$QB_LOCAL_DEMO_EMAIL" --demo-password "$QB_LOCAL_DEMO_PASSWORD" \
    --crew-email "$QB_LOCAL_CREW_EMAIL" --crew-password "$QB_LOCAL_CREW_PASSWORD" "${own[@]}" -- "$@"
}
