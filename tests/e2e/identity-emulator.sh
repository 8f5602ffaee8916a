# Sourced by suites that need the Firebase Auth emulator. Defines start_identity_emulator
# WORKDIR, which starts it on the port of firebase.json (identity_emulator_url names its
# address), waits until it answers, makes each kind of call once (tests/fakes/identityWarmup.ts),
# and sets IDENTITY_EMULATOR_URL and IDENTITY_EMULATOR_PID; stop_identity_emulator ends it;
# with_emulator_scratch makes the scratch directory $work and has the emulator stopped and the
# directory removed when the script exits. Run it
# inside a private network namespace: the tool tries to reach its vendor, and there those
# attempts fail locally.

# The emulator's address, known before it starts (a page can be built against it first).
identity_emulator_url() {
  local port
  port=$(node -e 'console.log(require(process.argv[1]).emulators.auth.port)' "$QB_TOP/firebase.json")
  echo "http://127.0.0.1:$port"
}

start_identity_emulator() {
  local work=$1
  IDENTITY_EMULATOR_URL=$(identity_emulator_url)
  # Its settings go under $HOME and its log into the working directory: both in scratch.
  (
    cd "$work"
    HOME="$work" exec "$QB_TOP/node_modules/.bin/firebase" --config "$QB_TOP/firebase.json" \
      emulators:start --only auth --project demo-quaybright
  ) >"$work/emulator.log" 2>&1 &
  IDENTITY_EMULATOR_PID=$!
  # Its command-line tool takes minutes to start on a loaded machine: wait while it lives, up
  # to a bound far past that.
  local deadline=$((SECONDS + 900))
  until node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
    "$IDENTITY_EMULATOR_URL/"; do
    if ! kill -0 "$IDENTITY_EMULATOR_PID" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      echo "The identity emulator did not start:" >&2
      cat "$work/emulator.log" >&2
      return 1
    fi
    sleep 0.2
  done
  # Each kind of call is slow the first time; the page's identity client gives up at 30 s.
  if ! "$QB_TOP/node_modules/.bin/tsx" "$QB_TOP/tests/fakes/identityWarmup.ts" "$IDENTITY_EMULATOR_URL"; then
    cat "$work/emulator.log" >&2
    return 1
  fi
}

with_emulator_scratch() {
  work=$(mktemp -d)
  trap 'stop_identity_emulator; rm -rf "$work"' EXIT
}

# Builds the page into DIR as the browser tests build it: against the fake cloud on loopback
# port CLOUD_PORT, this emulator (identity_emulator_url) and web fonts on a closed port; any
# further arguments go to vite build. The benches that run the page in Chromium share it.
build_page_against_fakes() {
  local out=$1 cloud_port=$2
  shift 2
  QB_WEB_OUT="$out" \
    VITE_QB_API_BASE="http://127.0.0.1:$cloud_port" \
    VITE_QB_WEB_APP_URL="http://127.0.0.1:18790" \
    VITE_FIREBASE_AUTH_EMULATOR="$(identity_emulator_url)" \
    VITE_QB_WEB_FONT_STYLES=http://127.0.0.1:9 \
    VITE_QB_WEB_FONT_FILES=http://127.0.0.1:9 \
    npx --no-install vite build --config web/vite.config.ts "$@" --logLevel warn >/dev/null
}

stop_identity_emulator() {
  local pid=${IDENTITY_EMULATOR_PID:-}
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
}
