# Sourced by the suites that run page tests inside a private network namespace; not a
# suite itself (./dev runs only the *.sh files here).
#
# run_in_netns NAME COMMAND: runs COMMAND with only loopback up, so nothing it dials can
# leave the machine. Where no namespace can be made (no unshare, not root) the suite fails
# rather than run the tests outside one.
run_in_netns() {
  local name=$1 command=$2
  if ! command -v unshare >/dev/null 2>&1 || ! unshare -n true 2>/dev/null; then
    echo "$name: cannot create a private network namespace (needs unshare and root); refusing to run." >&2
    exit 1
  fi
  unshare -n sh -c "ip link set lo up && $command"
}
