# Native unit tests that need no network at all beyond loopback.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_BUILD/native"
ctest --output-on-failure --label-exclude netns -j "$(nproc)"
