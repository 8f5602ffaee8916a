# The loopback OAuth catcher on its real address (127.0.0.1:14205) and, when installed, a
# headless Chromium running its answer page, inside a private network namespace: the port
# is this run's alone, and nothing the browser tries to reach can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_BUILD/native"
unshare -n sh -c 'ip link set lo up && ctest --output-on-failure -L netns_oauth -j "$(nproc)"'
