# Native unit tests that need no network at all beyond loopback.
set -euo pipefail
cd "$QB_BUILD/native"
ctest --output-on-failure --label-exclude netns -j "$(nproc)"
