# Native tests labelled netns (the LAN HTTP bridge and its guard, and any other test that
# could dial a non-loopback address if the code under test were wrong), run inside a
# private network namespace with only loopback up, so nothing they dial can leave the
# machine. They are never run outside one: without root or unshare the suite fails.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_BUILD/native"
if ! command -v unshare >/dev/null 2>&1; then
  echo "15-native-netns: unshare (util-linux) is missing; refusing to run netns tests outside a private network namespace." >&2
  exit 1
fi
if ! unshare -n true 2>/dev/null; then
  echo "15-native-netns: cannot create a network namespace (run as root); refusing to run netns tests without one." >&2
  exit 1
fi
# '^netns$': exactly this label (other suites own labels such as netns_gateway).
unshare -n sh -c 'ip link set lo up && ctest --output-on-failure -L "^netns$" --no-tests=error -j "$(nproc)"'
