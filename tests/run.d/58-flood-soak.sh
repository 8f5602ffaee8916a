# A night of alarms in the real window (tests/e2e/floodSoak.window.test.mjs): the local-mode
# window built under AddressSanitizer and UndefinedBehaviorSanitizer, in the tree the
# sanitizer suites share (build/sanitize, tools/localmode/localmode.bash), beside local mode's
# stand-ins, a flood every 20 s for QB_SOAK_SECONDS (300 unless set; QB_SOAK_SECONDS=600 for
# the ten-minute night) while views change, LAN answers are held, the hub and the fake cloud
# stop and start. The application must live to the end and
# exit 0 when its window closes, and the sanitizers must report nothing. Desktop notifications
# go to a recorder on a private session bus. In a private network namespace, so the fixed
# ports are this run's alone and nothing can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
# The sanitizer build (several minutes when nothing of it is cached), then the soak.
time_limit 1800
cd "$QB_TOP"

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
sanitize_build "$QB_BUILD" quaybright-local
# From here on the run mostly waits (on the soak's clock).
light_from_here

work=$(mktemp -d /tmp/qb-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QB_BINARY="$(local_mode_binary "$QB_BUILD" sanitize)"
export QB_SOAK_WRAPPER="$work/run-app.sh"
export QB_NOTIFY_LOG="$work/notifications.jsonl"
export QB_SOAK_STATUS="$work/app-status"
export QB_LOCAL_CREW_EMAIL QB_LOCAL_CREW_PASSWORD
# The process exits with its own status; leaks are not what this run looks for (the shell
# keeps its state for the process's life on purpose). Undefined behaviour stops the window
# (it is built with -fno-sanitize-recover). With GCC's runtimes both loaded, reports of
# undefined behaviour go to stderr whatever log_path says, so the window's stderr is kept too.
export ASAN_OPTIONS="detect_leaks=0:log_path=$work/sanitizer"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$work/sanitizer"
# WebKitWebDriver starts the window through this, so its exit status and its stderr are known
# afterwards.
cat > "$QB_SOAK_WRAPPER" <<WRAP
#!/bin/bash
status=0
"$QB_BINARY" "\$@" 2> >(tee -a "$work/window-stderr" >&2) || status=\$?
echo "\$status" > "$QB_SOAK_STATUS"
exit "\$status"
WRAP
chmod +x "$QB_SOAK_WRAPPER"

# Five minutes keeps the whole test command within its time; a longer night is one setting away.
soak_seconds=${QB_SOAK_SECONDS:-300}
status=0
# dbus-run-session gives the run a session bus of its own; the recorder owns the
# notification service's name on it before the window starts.
timeout --kill-after=15 $((soak_seconds + 420)) dbus-run-session -- bash -c '
  set -euo pipefail
  /usr/bin/python3 "$QB_TOP/tests/fakes/notify/recording_daemon.py" "$QB_NOTIFY_LOG" > "$QB_NOTIFY_LOG.ready" &
  daemon=$!
  trap "kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true" EXIT
  for _ in $(seq 100); do grep -q ready "$QB_NOTIFY_LOG.ready" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$QB_NOTIFY_LOG.ready" || { echo "the notification recorder did not start" >&2; exit 1; }
  . "$QB_TOP/tools/localmode/localmode.bash"
  local_mode_run "$QB_BUILD" --no-hub -- xvfb-run -a -n "${QB_XVFB_SERVERNUM:-99}" node --test --test-concurrency=1 \
    tests/e2e/webProcessEnd.window.test.mjs tests/e2e/floodSoak.window.test.mjs
' || status=$?
if [ "$status" -eq 124 ]; then
  echo "flood soak: the run did not end within $((soak_seconds + 420)) s" >&2
fi

app_status=$(cat "$QB_SOAK_STATUS" 2>/dev/null || echo "none")
if [ "$app_status" != 0 ]; then
  echo "flood soak: the application's exit status was $app_status, not 0" >&2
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
