# Sourced first by every suite; not a suite itself (./dev runs only the *.sh files here).
#
#   . "$QB_TOP/tests/run.d/limit.bash"
#   time_limit SECONDS
#
# runs the rest of the suite again under that time limit, before the suite changes
# directory. A suite still running at its limit is stopped, every process it started with
# it (SIGTERM to the suite's process group, SIGKILL 15 s later), and fails with one line
# saying so, instead of hanging the whole test run. SIGINT or SIGTERM to the suite stops it
# the same way.
time_limit() {
  local limit=$1 rc=0
  [ "${QB_TIME_LIMITED:-}" = "$0" ] && return 0
  QB_TIME_LIMITED=$0 limited "$limit" bash "$0" || rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "$(basename "$0" .sh): FAILED: still running after its time limit of $limit s, so it was stopped." >&2
    exit 1
  fi
  exit "$rc"
}

#   build_first COMMAND…
#
# runs the suite's own build (COMMAND) before its time limit: called before time_limit, it
# leaves the build out of the limit, as the test command's main build has none. A build's
# time is the machine's speed (on two loaded cores a sanitizer tree took longer than the soak
# it serves was given in all), and a suite's limit only names a suite that hangs. SIGINT or
# SIGTERM to the suite stops the build and every process it started. The time-limited run of
# the suite that follows skips it.
build_first() {
  [ "${QB_TIME_LIMITED:-}" = "$0" ] && return 0
  limited 0 "$@" || exit
}

#   limited SECONDS COMMAND…
#
# runs COMMAND under a limit of its own (0: none) in a process group of its own, as timeout
# does, and returns its status (124 when it ran out of time). A process group of its own is
# out of reach of the signal that stops the suite, so when the suite is stopped it stops
# COMMAND and every process COMMAND started (SIGTERM, SIGKILL 15 s later), and then ends.
LIMITED_GRACE_SECONDS=15
limited() {
  local limit=$1 pid rc=0 stopped=
  shift
  timeout --kill-after=15 "$limit" "$@" &
  pid=$!
  # timeout puts COMMAND in a process group of its own, out of reach of a terminal's ^C and of
  # the signal that stops the suite: hand them on.
  trap 'stopped=1; kill -TERM "$pid" 2>/dev/null || true' INT TERM
  wait "$pid" || rc=$?
  while kill -0 "$pid" 2>/dev/null; do
    rc=0
    wait "$pid" || rc=$?
  done
  trap - INT TERM
  # What is left in its process group ends with it: one still stopping what it started (local
  # mode stops its stand-ins, each in a session of its own, after the window) gets
  # LIMITED_GRACE_SECONDS to finish, one that ignored the signal and outlived the runner that
  # started it (a test worker) is killed after that.
  if kill -0 -- "-$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    local waited=0
    while kill -0 -- "-$pid" 2>/dev/null && [ "$waited" -lt $((LIMITED_GRACE_SECONDS * 5)) ]; do
      sleep 0.2
      waited=$((waited + 1))
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  [ -z "$stopped" ] || exit 143
  return "$rc"
}

#   light_from_here
#
# tells the test command that the rest of the suite mostly waits (after a build of its own),
# so another suite may start beside it. Does nothing when the suite runs on its own.
light_from_here() {
  [ -z "${QB_SUITE_LIGHT_MARK:-}" ] || : >"$QB_SUITE_LIGHT_MARK"
}
