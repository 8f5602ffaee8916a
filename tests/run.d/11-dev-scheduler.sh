# The test command's own scheduler (run_tests in ./dev) over dummy suites: order and
# placement on 2 and 8 cores, the light-place rule, a suite that fails, one that hangs past
# its time limit, a build that fails (tests/dev/scheduler.test.sh). Seconds on a quiet
# machine; it only waits on its dummies.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
bash "$QB_TOP/tests/dev/scheduler.test.sh"
