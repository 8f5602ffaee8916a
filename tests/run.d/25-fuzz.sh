# The native parsers that read outside input, fuzzed with libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer (tests/fuzz): the web-hook receiver's request heads and
# whole connections (on a loopback port, in a private network namespace), the bridge's
# messages and command arguments, NMEA chunks, the gateway's raw replies, multicast DNS
# answers, the URL reader and charset decoding, the update feed and signatures, router
# texts. Each target runs QB_FUZZ_SECONDS (3 unless set) over its corpus in the tree
# (tests/fuzz/NAME/corpus, read only: what a run finds goes to a scratch copy); a crash, a
# leak, a report or a failed check fails the suite with the input that caused it. The tree
# (BUILD/fuzz, clang) holds only the product files these targets reach.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
# The fuzz tree's build first, outside the limit; from there on one core at a time, and short.
fuzz_build() {
  local cxx launcher=()
  cxx=$(command -v clang++-16 || true)
  if [ -z "$cxx" ]; then
    echo "25-fuzz: clang++-16 is missing (tools/install-deps.sh installs clang-16 and libclang-rt-16-dev)" >&2
    return 1
  fi
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cd "$QB_TOP" || return
  CC=clang-16 CXX="$cxx" cmake -S tests/fuzz -B "$QB_BUILD/fuzz" -G Ninja "${launcher[@]}" >/dev/null || return
  cmake --build "$QB_BUILD/fuzz" --parallel "$(nproc)" | grep -v '^\['
  [ -x "$QB_BUILD/fuzz/qb_fuzz" ] || { echo "25-fuzz: the fuzz build failed" >&2; return 1; }
}
export -f fuzz_build
build_first bash -c fuzz_build
light_from_here
time_limit 900
cd "$QB_TOP"

if [ "${QB_IN_NETNS:-}" != 1 ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "25-fuzz: cannot create a private network namespace (needs unshare and root); refusing to run." >&2
    exit 1
  fi
  exec unshare -n env QB_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

tree=$QB_BUILD/fuzz
seconds=${QB_FUZZ_SECONDS:-3}
work=$(mktemp -d /tmp/qb-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
for dir in tests/fuzz/*/corpus; do
  name=$(basename "$(dirname "$dir")")
  mkdir -p "$work/$name"
  # -timeout: one input taking that long is a hang (the suite's own limit is the run's clock).
  if QB_FUZZ_TARGET=$name "$tree/qb_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=120 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$name-" \
    "$work/$name" "$dir" >"$work/$name.log" 2>&1; then
    echo "fuzz $name: $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log") inputs, nothing found"
  else
    failed+=("$name")
    echo "fuzz $name: FAILED"
    tail -60 "$work/$name.log"
    for crash in "$work/$name"-*; do
      [ -e "$crash" ] || continue
      echo "fuzz $name: the input (base64), to repeat with QB_FUZZ_TARGET=$name $tree/qb_fuzz FILE:"
      base64 -w 76 "$crash"
    done
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "25-fuzz: found something in: ${failed[*]}" >&2
  exit 1
fi
