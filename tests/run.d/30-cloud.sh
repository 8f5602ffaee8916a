# Cloud integration tests (*.int.test.ts): the page's identity client against the Firebase
# Auth emulator, and the cloud client against the fake cloud. Everything runs inside a
# private network namespace: the emulator's command-line tool tries to reach its vendor
# (news, update checks), and there those attempts fail locally instead of leaving the
# machine. The namespace also gives the emulator's fixed ports (firebase.json) to this run
# alone, so parallel runs do not collide.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
emulator_pid=
stop_emulator() {
  if [ -n "$emulator_pid" ] && kill -0 "$emulator_pid" 2>/dev/null; then
    kill -INT "$emulator_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$emulator_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_emulator EXIT

port=$(node -e 'console.log(require(process.argv[1]).emulators.auth.port)' "$QB_TOP/firebase.json")
emulator_url="http://127.0.0.1:$port"

# The tool keeps its settings under $HOME and its log in the working directory: both go
# to the scratch directory, not into the checkout or the user's home.
(
  cd "$work"
  HOME="$work" exec "$QB_TOP/node_modules/.bin/firebase" --config "$QB_TOP/firebase.json" \
    emulators:start --only auth --project demo-quaybright
) >"$work/emulator.log" 2>&1 &
emulator_pid=$!

ready=
for _ in $(seq 150); do
  if node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
    "$emulator_url/"; then ready=1; break; fi
  if ! kill -0 "$emulator_pid" 2>/dev/null; then break; fi
  sleep 0.2
done
if [ -z "$ready" ]; then
  echo "The identity emulator did not start:" >&2
  cat "$work/emulator.log" >&2
  exit 1
fi

QB_AUTH_EMULATOR="$emulator_url" npx vitest run --config web/vitest.int.config.ts
