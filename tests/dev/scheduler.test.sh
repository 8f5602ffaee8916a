# The test command's scheduler (run_tests in ./dev) over dummy suites that bear the real
# suites' names, so the real lists of early, long and light suites are what is tested: each
# dummy writes when it starts and ends to one log, the build is a dummy too, and the core
# count is given. Every check reads the order of that log, never the clock: a suite counts as
# running from its start line to its end line, and since a suite writes its end line before
# the scheduler can see it has ended, what the log shows running at a start is at least what
# the scheduler saw. Usage: bash tests/dev/scheduler.test.sh (from anywhere; seconds).
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/qb-scheduler-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

names=()
for f in "$TOP"/tests/run.d/*.sh; do names+=("$(basename "$f" .sh)"); done

# dummies DIR [NAME=BODY...]: a dummy of every suite in DIR; a NAME=BODY replaces that
# suite's default body (DUMMY_BODY, or a short wait) with BODY. One that DUMMY_LIMITS names
# ("NAME=SECONDS ...") runs under that time limit, as the real ones do; one that DUMMY_BUILDS
# names ("NAME=SECONDS ...") first builds for that long, outside its limit (build_first).
dummies() {
  local dir=$1 name body entry limit build
  shift
  mkdir -p "$dir"
  for name in "${names[@]}"; do
    body=${DUMMY_BODY:-sleep 0.1}
    for entry in "$@"; do [ "${entry%%=*}" = "$name" ] && body=${entry#*=}; done
    limit=:
    for entry in ${DUMMY_LIMITS:-}; do [ "${entry%%=*}" = "$name" ] && limit="time_limit ${entry#*=}"; done
    build=:
    for entry in ${DUMMY_BUILDS:-}; do [ "${entry%%=*}" = "$name" ] && build="build_first sleep ${entry#*=}"; done
    cat >"$dir/$name.sh" <<EOF
set -euo pipefail
. "$TOP/tests/run.d/limit.bash"
$build
$limit
echo "start $name" >>"\$QB_SCHED_EVENTS"
echo "output of $name"
$body
echo "end $name" >>"\$QB_SCHED_EVENTS"
EOF
  done
}

# schedule CORES DIR LOG [VAR=VALUE...]: ./dev's run_tests over the dummies in DIR on CORES
# cores; its output in LOG, its events in LOG.events, its status in LOG.rc. The dummy build
# waits until the suites that may start beside it have started (at most 60 s), so what
# starts while it runs does not hang on the machine's speed.
schedule() {
  local cores=$1 dir=$2 log=$3
  shift 3
  : >"$log.events"
  : >"$log.events.ticks"
  local rc=0
  (
    # The run around this test may set these for itself; each case here sets its own.
    unset QB_TEST_JOBS QB_LIGHT_JOBS
    for a in "$@"; do export "${a?}"; done
    export QB_SCHED_EVENTS="$log.events"
    . "$TOP/dev"
    SUITES_DIR=$dir
    POLL_SECONDS=0.05
    eval "nproc() { echo $cores; }"
    # The scheduler sleeps once a round in which it started nothing: each such sleep is a
    # line in LOG.events.ticks, which a dummy that turned light reads (light_mark).
    sleep() { echo tick >>"$QB_SCHED_EVENTS.ticks"; command sleep "$@"; }
    build_for_tests() {
      local want=${QB_SCHED_BESIDE_BUILD:-1}
      for _ in $(seq 300); do
        [ "$(grep -c '^start ' "$QB_SCHED_EVENTS")" -ge "$want" ] && break
        command sleep 0.2
      done
      echo "build start" >>"$QB_SCHED_EVENTS"
      command sleep 0.2
      echo "build end" >>"$QB_SCHED_EVENTS"
      [ "${QB_SCHED_BUILD_FAILS:-0}" = 0 ]
    }
    run_tests
  ) >"$log" 2>&1 || rc=$?
  echo "$rc" >"$log.rc"
}

is_in() { local x=$1; shift; case " $* " in *" $x "*) return 0 ;; esac; return 1; }

# The light and early lists as ./dev has them.
LIGHT=$(bash -c ". '$TOP/dev'; echo \"\${LIGHT_SUITES[*]}\"")
EARLY=$(bash -c ". '$TOP/dev'; echo \"\${EARLY_SUITES[*]}\"")

# most EVENTS KIND [after]: the most suites of KIND (heavy, light, all) running at once,
# counting 49 and 58 as light once they said so, and the build as heavy while it runs; with
# "after", only once the build is done.
most() {
  awk -v light=" $LIGHT " -v kind="$2" -v after="${3:-}" '
    function counts() { h = 0; l = 0; for (n in run) { if (index(light, " " n " ") || (n in turned)) l++; else h++ } if (building) h++ }
    $1 == "build" && $2 == "start" { building = 1 }
    $1 == "build" && $2 == "end" { building = 0; built = 1 }
    $1 == "start" { run[$2] = 1; counts(); if (after != "" && !built) next; v = kind == "heavy" ? h : kind == "light" ? l : h + l; if (v > top) top = v }
    $1 == "end" { delete run[$2]; delete turned[$2] }
    $1 == "light" { turned[$2] = 1 }
    END { print top + 0 }' "$1"
}

check() { # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

every_suite_passed_in_name_order() {
  local log=$1 want got
  want=$(printf '=== %s: passed in\n' "${names[@]}")
  got=$(grep -o '^=== [^ ]*: passed in' "$log")
  [ "$got" = "$want" ] && grep -q '^All test suites passed\.$' "$log" && [ "$(cat "$log.rc")" = 0 ] &&
    for name in "${names[@]}"; do grep -q "^output of $name\$" "$log" || return 1; done
}

# The suites that started before the build ended are early ones.
only_early_beside_build() {
  local name
  for name in $(sed -n '/^build end/q; s/^start //p' "$1"); do
    is_in "$name" $EARLY || { echo "  $name started during the build"; return 1; }
  done
}

only_after_build() { # no suite started before the build ended
  [ -z "$(sed -n '/^build end/q; s/^start //p' "$1")" ]
}

first_starts() { # first_starts EVENTS N: the first N suites started that are not light ones
  local name
  for name in $(sed -n 's/^start //p' "$1"); do is_in "$name" $LIGHT || echo "$name"; done | head -"$2" | paste -sd' '
}

show_on_failure() {
  [ "$failed" = 0 ] && return 0
  echo "--- $1"; cat "$1"; echo "--- events"; cat "$1.events"
}

# The body of a dummy that turns light as 49 and 58 do: it says so, then stays until the
# scheduler has gone round twice more (at most 60 s), so every round that follows has seen it
# light, whatever the machine's speed.
light_mark() {
  local name=$1
  cat <<EOF
sleep 0.2
light_from_here
echo "light $name" >>"\$QB_SCHED_EVENTS"
ticks=\$(wc -l <"\$QB_SCHED_EVENTS.ticks")
for _ in \$(seq 300); do
  [ "\$(wc -l <"\$QB_SCHED_EVENTS.ticks")" -ge "\$((ticks + 2))" ] && break
  sleep 0.2
done
EOF
}

# Two cores: one place for a suite that uses several cores, two light ones; while the build
# runs, the flood soak (the run's longest path) beside it.
dummies "$work/plain" "58-flood-soak=$(light_mark 58-flood-soak)" "49-router-sanitizers=$(light_mark 49-router-sanitizers)"
schedule 2 "$work/plain" "$work/two"
ev=$work/two.events
check "2 cores: every suite ran and passed, printed in name order" every_suite_passed_in_name_order "$work/two"
check "2 cores: the flood soak starts first of those that use several cores, beside the build" [ "$(first_starts "$ev" 1)" = 58-flood-soak ]
check "2 cores: only suites that need nothing of the build start during it" only_early_beside_build "$ev"
check "2 cores: one suite that uses several cores at a time, the build counted (at most 2 with the soak beside it)" \
  [ "$(most "$ev" heavy)" -le 2 ]
check "2 cores: after the build, one such suite at a time" [ "$(most "$ev" heavy after)" -le 1 ]
check "2 cores: at most 1 + 2 suites at once" [ "$(most "$ev" all)" -le 3 ]
check "2 cores: the run says 1 side by side and 2 light" grep -q '^=== [0-9]* suites, 1 side by side and 2 light ones beside them' "$work/two"
show_on_failure "$work/two"

# Eight cores: three places (the build takes one) and two light ones. Each dummy stays until
# three suites have run at once (at most 60 s, after which the rest go on at once too), so
# that several at once is what the scheduler does, not what a quick machine happens to show.
together='for _ in $(seq 300); do
  [ -e "$QB_SCHED_EVENTS.together" ] && break
  [ "$(awk '"'"'$1 == "start" { n++ } $1 == "end" { n-- } END { print n }'"'"' "$QB_SCHED_EVENTS")" -ge 3 ] &&
    : >"$QB_SCHED_EVENTS.together" && break
  sleep 0.2
done
: >"$QB_SCHED_EVENTS.together"'
DUMMY_BODY=$together dummies "$work/together" "58-flood-soak=$(light_mark 58-flood-soak)" \
  "49-router-sanitizers=$(light_mark 49-router-sanitizers)"
schedule 8 "$work/together" "$work/eight" QB_SCHED_BESIDE_BUILD=2
ev=$work/eight.events
check "8 cores: every suite ran and passed, printed in name order" every_suite_passed_in_name_order "$work/eight"
# Both start in one round, so their own start lines may come in either order.
check "8 cores: the longest early suites that use several cores start first, beside the build" \
  [ "$(first_starts "$ev" 2 | tr ' ' '\n' | sort | paste -sd' ')" = "50-browser 58-flood-soak" ]
check "8 cores: only suites that need nothing of the build start during it" only_early_beside_build "$ev"
check "8 cores: at most 3 suites that use several cores at once, the build counted" [ "$(most "$ev" heavy)" -le 3 ]
check "8 cores: after the build too" [ "$(most "$ev" heavy after)" -le 3 ]
check "8 cores: at most 3 + 2 suites at once" [ "$(most "$ev" all)" -le 5 ]
check "8 cores: several at once" [ "$(most "$ev" all)" -ge 3 ]
show_on_failure "$work/eight"

# The light-place rule: once no suite of the other kind can start, light suites take their
# free places too. Here there are light suites only, and each waits until three of them have
# started (at most 60 s): with two light places alone they would wait out that bound.
mkdir -p "$work/lightonly"
for name in $LIGHT; do
  [ -e "$work/plain/$name.sh" ] || continue
  cat >"$work/lightonly/$name.sh" <<EOF
set -euo pipefail
echo "start $name" >>"\$QB_SCHED_EVENTS"
echo "output of $name"
for _ in \$(seq 300); do
  [ "\$(grep -c '^start ' "\$QB_SCHED_EVENTS")" -ge 3 ] && break
  sleep 0.2
done
echo "end $name" >>"\$QB_SCHED_EVENTS"
EOF
done
schedule 8 "$work/lightonly" "$work/light" QB_SCHED_BESIDE_BUILD=0
ev=$work/light.events
light_all_passed() {
  [ "$(cat "$work/light.rc")" = 0 ] && [ "$(grep -c ': passed in' "$work/light")" = "$(ls "$work/lightonly" | wc -l)" ]
}
check "light rule: every light suite ran and passed" light_all_passed
check "light rule: more light suites at once than their own two places" [ "$(most "$ev" light)" -ge 3 ]
check "light rule: never more than all places together (3 + 2)" [ "$(most "$ev" all)" -le 5 ]
show_on_failure "$work/light"

# The rest over a few of the suites (light and not, early and not), which keeps it short.
few() { # few DIR: the dummies of DIR that are among a few names, in DIR.few
  mkdir -p "$1.few"
  for name in 10-native-unit 15-native-netns 20-web-unit 30-cloud 47-geoclue 58-flood-soak; do
    [ -e "$1/$name.sh" ] && cp "$1/$name.sh" "$1.few/"
  done
  return 0
}

# One suite at a time when asked, the flood soak's turn to light (light_from_here) included:
# with no light places it keeps its place. Nothing runs beside the build then.
few "$work/plain"
schedule 8 "$work/plain.few" "$work/one" QB_TEST_JOBS=1 QB_LIGHT_JOBS=0 QB_SCHED_BESIDE_BUILD=0
check "QB_TEST_JOBS=1 QB_LIGHT_JOBS=0: one suite at a time" [ "$(most "$work/one.events" all)" = 1 ]
check "QB_TEST_JOBS=1 QB_LIGHT_JOBS=0: every suite ran and passed" \
  bash -c "[ \"\$(cat '$work/one.rc')\" = 0 ] && [ \"\$(grep -c ': passed in' '$work/one')\" = $(ls "$work/plain.few" | wc -l) ]"
check "QB_TEST_JOBS=1 QB_LIGHT_JOBS=0: nothing beside the build" only_after_build "$work/one.events"
show_on_failure "$work/one"

# A suite that fails and one that hangs past its time limit: the run goes on with every other
# suite, names both and fails. The hanging one leaves two children (one deaf to SIGTERM) and a grandchild,
# which its time limit ends with it; each writes its pid, to be looked up after the run. Beside
# them the flood soak's own build takes longer than the soak's limit, which counts only what
# follows the build: it passes.
# slow-stop.sh PIDFILE: on SIGTERM it takes a moment to stop a child it keeps in a session of
# its own, as local mode stops its stand-ins after the window.
cat >"$work/slow-stop.sh" <<'EOF'
setsid sleep 600 &
child=$!
echo "$child" >>"$1"
trap 'sleep 1; kill "$child"; exit 0' TERM
while :; do sleep 0.1; done
EOF
# A third hangs inside a command run under a limit of its own (limited, as the window suites
# run theirs), which puts it in a process group of its own: the suite's stop reaches it too.
DUMMY_LIMITS="47-geoclue=2 58-flood-soak=5 15-native-netns=2" DUMMY_BUILDS="58-flood-soak=6" dummies "$work/bad" "30-cloud=echo 'a wrong answer' >&2; printf -- '--- the page when \"it\" failed: http://127.0.0.1:1/\\nthe page text\\n---\\nlater lines\\n'; exit 3" \
  "47-geoclue=echo hanging; echo \$\$ >>'$work/hung.pids'; sleep 600 & echo \$! >>'$work/hung.pids'; bash -c 'sleep 600 & echo \$! >>\"$work/hung.pids\"; wait' & echo \$! >>'$work/hung.pids'; bash -c 'trap \"\" TERM; exec sleep 600' & echo \$! >>'$work/hung.pids'; wait" \
  "15-native-netns=limited 600 bash -c 'echo \$\$ >>\"$work/grouped.pids\"; sleep 600 & echo \$! >>\"$work/grouped.pids\"; bash \"$work/slow-stop.sh\" \"$work/grouped.pids\" & echo \$! >>\"$work/grouped.pids\"; wait'"
few "$work/bad"
schedule 8 "$work/bad.few" "$work/badrun"
log=$work/badrun
check "a failing suite is reported FAILED" grep -q '^=== 30-cloud: FAILED after' "$log"
check "its output is kept" grep -q '^a wrong answer$' "$log"
check "a hanging suite is stopped at its time limit and reported" \
  grep -q '^47-geoclue: FAILED: still running after its time limit of 2 s, so it was stopped\.$' "$log"
check "the hanging suite is reported FAILED" grep -q '^=== 47-geoclue: FAILED after' "$log"
check "a suite's own build is outside its time limit" grep -q '^=== 58-flood-soak: passed in' "$log"
# A process that has ended may stay a zombie until its parent reaps it: that counts as ended.
ended() {
  local state
  read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" || return 0
  [ "$state" = Z ]
}
# all_ended FILE COUNT WHAT: the COUNT pids in FILE have all ended. The signal is sent at the
# limit and the last SIGKILL 15 s later: each has that long to go, and a little more.
all_ended() {
  local pid left pids=()
  [ -e "$1" ] && mapfile -t pids <"$1"
  [ "${#pids[@]}" = "$2" ] || { echo "  $3 did not write its $2 pids"; return 1; }
  for _ in $(seq 150); do
    left=
    for pid in "${pids[@]}"; do ended "$pid" || left+=" $pid"; done
    [ -z "$left" ] && return 0
    sleep 0.2
  done
  for pid in $left; do echo "  pid $pid of $3 still runs: $(tr '\0' ' ' <"/proc/$pid/cmdline")"; done
  return 1
}
check "the hanging suite, its children (one deaf to SIGTERM) and its grandchild have all ended" \
  all_ended "$work/hung.pids" 5 "the hanging suite"
check "a command with a limit of its own ends with its suite's stop, and what stops its own children has time to" \
  all_ended "$work/grouped.pids" 4 "the limited command"
check "the suite holding it is reported stopped" \
  grep -q '^15-native-netns: FAILED: still running after its time limit of 2 s, so it was stopped\.$' "$log"
others_passed() {
  local name
  for name in $(ls "$work/bad.few" | sed 's/\.sh$//'); do
    case $name in 30-cloud | 47-geoclue | 15-native-netns) continue ;; esac
    grep -q "^=== $name: passed in" "$1" || { echo "  $name did not pass"; return 1; }
  done
}
check "every other suite still ran and passed" others_passed "$log"
# The run's end says again which suites failed, with their own words, for a reader of the tail.
check "the end names each failed suite with its output" bash -c "sed -n '/^=== every suite ended/,\$p' '$log' | tr '\n' '|' | grep -q '=== 30-cloud failed;.*a wrong answer.*=== 47-geoclue failed;.*still running after its time limit'"
check "a failed page's own account is shown whole, before the suite's last lines" bash -c "sed -n '/^=== every suite ended/,\$p' '$log' | tr '\\n' '|' | grep -q '=== 30-cloud failed;[^|]*|--- the page when \"it\" failed: http://127.0.0.1:1/|the page text|---|--- the end of 30-cloud'"
check "the run fails" bash -c "[ \"\$(cat '$log.rc')\" = 1 ] && grep -q '^Some test suites failed\.\$' '$log'"
show_on_failure "$log"

# A build that fails stops the run.
schedule 2 "$work/plain.few" "$work/nobuild" QB_SCHED_BUILD_FAILS=1
check "a failed build stops the run" bash -c "[ \"\$(cat '$work/nobuild.rc')\" = 1 ] && grep -q '^=== the build failed after' '$work/nobuild' && grep -q '^Test run stopped\.\$' '$work/nobuild'"
check "no suite that needs the build started" only_early_beside_build "$work/nobuild.events"
show_on_failure "$work/nobuild"

echo "scheduler: $passed passed, $failed failed"
[ "$failed" = 0 ]
