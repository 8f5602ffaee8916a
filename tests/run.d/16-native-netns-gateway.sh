# LinkTap gateway door against its fake on port 80 of 127.0.0.x, inside a private network
# namespace: nothing these tests dial can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_BUILD/native"
unshare -n sh -c 'ip link set lo up && ctest --output-on-failure -L netns_gateway -j "$(nproc)"'
