# Cloud integration tests (*.int.test.ts): the page's identity client against the Firebase
# Auth emulator, and the cloud client against the fake cloud. Everything runs inside a
# private network namespace: the emulator's command-line tool tries to reach its vendor
# (news, update checks), and there those attempts fail locally instead of leaving the
# machine. The namespace also gives the emulator's fixed ports (firebase.json) to this run
# alone, so parallel runs do not collide.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 900
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
. "$QB_TOP/tests/e2e/identity-emulator.sh"
cleanup() {
  stop_identity_emulator
  rm -rf "$work"
}
trap cleanup EXIT
start_identity_emulator "$work"
emulator_url=$IDENTITY_EMULATOR_URL

QB_AUTH_EMULATOR="$emulator_url" npx vitest run --config web/vitest.int.config.ts
