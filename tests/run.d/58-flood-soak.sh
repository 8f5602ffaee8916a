# A night of alarms in the real window (tests/e2e/floodSoak.window.test.mjs), in both of local
# mode's windows (tools/localmode/localmode.bash) beside local mode's stand-ins: first the one
# built under AddressSanitizer and UndefinedBehaviorSanitizer, in the tree the sanitizer suites
# share (build/sanitize), with its web process killed in the middle of a flood
# (tests/e2e/webProcessEnd.window.test.mjs); then the plain one (build/native). Each soaks for
# QB_SOAK_SECONDS (120 unless set): genuine flood reports once a second beside 8 callers sending
# forged ones, a probe of the siren every 20 s, views changing, LAN answers held, the hub and
# the fake cloud stopping and starting. Each application must live to the end and exit 0 when
# its window closes, every genuine report must reach the page, memory must stay bounded, and
# the sanitizers must report nothing. Desktop notifications go to a recorder on a private
# session bus. In a private network namespace, so the fixed ports are this run's alone and
# nothing can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
# The sanitizer build (several minutes when nothing of it is cached) first, outside the
# limit; from there on the run mostly waits (on the soak's clock).
build_first bash -c 'export TOP=$QB_TOP; . "$TOP/tools/localmode/localmode.bash"; sanitize_build "$QB_BUILD" quaybright-local'
light_from_here
cd "$QB_TOP"

# Two soaks of 120 s and two windows' start keep the whole test command within its time; a
# longer night is one setting away.
export QB_SOAK_SECONDS=${QB_SOAK_SECONDS:-120}

# Each window soaks under a limit of its own. Between them the plain window's build is
# waited for outside any limit, as the sanitizer build is: in a test run it is the main
# build's (which holds the lock of its tree while it runs, and has no limit), and on two
# loaded cores it ended minutes after the sanitizer window's soak, whose clock it had used up.
soak_window() {
  local kind=$1 limit=$((QB_SOAK_SECONDS + 780)) rc=0
  QB_SOAK_KIND=$kind QB_TIME_LIMITED=$0 limited "$limit" bash "$0" || rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "58-flood-soak: FAILED: the $kind window's soak was still running after its time limit of $limit s, so it was stopped." >&2
  fi
  return "$rc"
}
if [ -z "${QB_SOAK_KIND:-}" ]; then
  status=0
  soak_window sanitize || status=1
  plain_log=$(mktemp)
  if ! limited 0 bash -c 'export TOP=$QB_TOP; . "$TOP/tools/localmode/localmode.bash"; local_mode_build "$QB_BUILD"' >"$plain_log" 2>&1; then
    echo "flood soak: the plain window did not build:" >&2
    cat "$plain_log" >&2
    rm -f "$plain_log"
    exit 1
  fi
  rm -f "$plain_log"
  soak_window plain || status=1
  exit "$status"
fi

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "58-flood-soak: cannot create a private network namespace (needs unshare and root); refusing to run." >&2
    exit 1
  fi
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

export TOP=$QB_TOP
. "$QB_TOP/tools/localmode/localmode.bash"

kind=$QB_SOAK_KIND
work=$(mktemp -d /tmp/qb-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QB_WORK=$work QB_BINARY QB_SOAK_BUILD QB_SOAK_WRAPPER="$work/run-$kind.sh"
if [ "$kind" = sanitize ]; then
  QB_BINARY=$(local_mode_binary "$QB_BUILD" sanitize)
  QB_SOAK_BUILD=sanitizer
  # The web process killed in the middle of a flood, then the soak.
  tests=(tests/e2e/webProcessEnd.window.test.mjs tests/e2e/floodSoak.window.test.mjs)
else
  QB_BINARY=$(local_mode_binary "$QB_BUILD")
  QB_SOAK_BUILD=plain
  export QB_SOAK_APP_RSS=1
  tests=(tests/e2e/floodSoak.window.test.mjs)
fi
export QB_SOAK_TESTS="${tests[*]}"
export QB_NOTIFY_LOG="$work/notifications.jsonl"
export QB_LOCAL_CREW_EMAIL QB_LOCAL_CREW_PASSWORD
# The process exits with its own status; leaks are not what this run looks for (the shell
# keeps its state for the process's life on purpose). Undefined behaviour stops the window
# (it is built with -fno-sanitize-recover). With GCC's runtimes both loaded, reports of
# undefined behaviour go to stderr whatever log_path says, so the window's stderr is kept too.
export ASAN_OPTIONS="detect_leaks=0:log_path=$work/sanitizer"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$work/sanitizer"
# WebKitWebDriver starts the window through this wrapper, so its exit status and its stderr
# are known afterwards.
cat > "$QB_SOAK_WRAPPER" <<WRAP
#!/bin/bash
status=0
"$QB_BINARY" "\$@" 2> >(tee -a "$work/window-stderr" >&2) || status=\$?
echo "\$status" > "$work/app-status"
exit "\$status"
WRAP
chmod +x "$QB_SOAK_WRAPPER"

status=0
# dbus-run-session gives the run a session bus of its own; the recorder owns the
# notification service's name on it before the window starts.
dbus-run-session -- bash -c '
  set -euo pipefail
  /usr/bin/python3 "$QB_TOP/tests/fakes/notify/recording_daemon.py" "$QB_NOTIFY_LOG" > "$QB_NOTIFY_LOG.ready" &
  daemon=$!
  trap "kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true" EXIT
  for _ in $(seq 100); do grep -q ready "$QB_NOTIFY_LOG.ready" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$QB_NOTIFY_LOG.ready" || { echo "the notification recorder did not start" >&2; exit 1; }
  . "$QB_TOP/tools/localmode/localmode.bash"
  local_mode_run "$QB_BUILD" --no-hub -- xvfb-run -a -n "${QB_XVFB_SERVERNUM:-99}" \
    node --test --test-concurrency=1 $QB_SOAK_TESTS
' || status=$?

app_status=$(cat "$work/app-status" 2>/dev/null || echo "none")
if [ "$app_status" != 0 ]; then
  echo "flood soak: the $kind window's exit status was $app_status, not 0" >&2
  status=1
fi
if compgen -G "$work/sanitizer*" >/dev/null; then
  echo "flood soak: the sanitizers reported:" >&2
  cat "$work"/sanitizer* >&2
  status=1
fi
if grep -q -e 'runtime error:' -e 'UndefinedBehaviorSanitizer' "$work/window-stderr" 2>/dev/null; then
  echo "flood soak: UndefinedBehaviorSanitizer reported:" >&2
  sed -n '/runtime error:\|UndefinedBehaviorSanitizer/,$p' "$work/window-stderr" >&2
  status=1
fi
exit "$status"
