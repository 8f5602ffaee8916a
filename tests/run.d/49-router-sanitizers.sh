# The router tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer in
# the tree the sanitizer suites share (BUILD/sanitize, tools/localmode/localmode.bash; here
# only the two router test programs and what they link): the SSH session's callbacks,
# channels and buffers, the host-key store, the scripts' output parsing. Any report fails the
# test that caused it. The SSH tests run as in 48-router-ssh, against a router stand-in each,
# inside a private network namespace with only loopback up.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
# The build first, outside the limit; from there on the run mostly waits (on the sessions'
# timeouts).
build_first bash -c 'export TOP=$QB_TOP; . "$TOP/tools/localmode/localmode.bash"; sanitize_build "$QB_BUILD" qb_test_router qb_test_router_netns'
light_from_here
time_limit 1500
source "$(dirname "$0")/netns.bash"
build=$QB_BUILD/sanitize
# halt_on_error: the first report ends the program, so a test cannot pass after one.
# detect_stack_use_after_return: a libssh callback left pointing at a finished run's locals
# writes into a poisoned frame instead of the next run's, and is reported.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:exitcode=23
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd "$build"
work=$(mktemp -d /tmp/qb-router-sanitize-XXXXXX)
trap 'rm -rf "$work"' EXIT
bash "$QB_TOP/tests/fakes/router/router.sh" template "$work/template"
export QB_ROUTER_TEMPLATE="$work/template"
tests/router/qb_test_router
run_in_netns 49-router-sanitizers "ip addr add 192.168.8.1/32 dev lo && \
  ctest --output-on-failure -L '^netns_router\$' --no-tests=error --timeout 400 -j 8"
