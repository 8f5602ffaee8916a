# The test command's own scheduler (run_tests in ./dev) over dummy suites: placement on 2 and
# 8 cores, the light places, one suite at a time, a failing suite, a hanging one stopped at
# its time limit with its children, a failed build (tests/dev/scheduler.test.sh). It needs
# nothing built and mostly waits on its dummies.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 900
bash "$QB_TOP/tests/dev/scheduler.test.sh"
