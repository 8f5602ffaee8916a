# One lane of the browser tests, started by tests/run.d/50-browser.sh as
#
#   unshare -n bash tests/e2e/browser-lane.sh QUEUE OUTPUT_LOCK PAGES
#
# in a network namespace of its own, so the fixed loopback ports the page was built against
# (the fake cloud, the online app's address, the identity emulator) are this lane's alone
# and several lanes run side by side. The lane starts its own identity emulator, waits for
# PAGES.ok (the pages are built; PAGES.failed: they will not be), then takes test files off
# the shared QUEUE (one path a line) until it is empty, running each in its
# own Vitest run; each file's output is printed whole, under OUTPUT_LOCK, once it ends, and
# "passed FILE" or "failed FILE" added to QUEUE.results. Exits 1 when any of its files failed.
set -euo pipefail
queue=$1
output_lock=$2
pages=$3
ip link set lo up

. "$QB_TOP/tests/e2e/identity-emulator.sh"
with_emulator_scratch

start_identity_emulator "$work"
export QB_AUTH_EMULATOR=$IDENTITY_EMULATOR_URL
until [ -e "$pages.ok" ] || [ -e "$pages.failed" ]; do sleep 0.2; done
[ -e "$pages.ok" ] || exit 1

# The next file of the queue, removed from it; fails once the queue is empty. The lock is a
# file of its own: sed -i replaces the queue's file.
take_next() {
  flock "$queue.lock" bash -c 'f=$(head -n 1 "$1") && [ -n "$f" ] && sed -i 1d "$1" && echo "$f"' _ "$queue"
}

failed=0
while file=$(take_next); do
  log="$work/$(basename "$file").log"
  rc=0
  npx --no-install vitest run --config web/vitest.browser.config.ts "$file" >"$log" 2>&1 || rc=$?
  if [ "$rc" = 0 ]; then verdict=passed; else verdict=failed failed=1; fi
  flock "$output_lock" bash -c 'cat "$1" && echo "$2 $3" >>"$4"' _ "$log" "$verdict" "$file" "$queue.results"
done
exit "$failed"
