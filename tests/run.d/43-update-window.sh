# The self-updater end to end in the real window under Xvfb, driven through WebKitWebDriver:
# the update server stand-in on 443 under the download host's name, the executable copied to
# a folder of its own. In private network and mount namespaces: the download host is named
# 127.0.0.1 by an /etc/hosts and the test's certificate authority is the system's trust only
# inside them, and nothing can leave the machine.
set -euo pipefail
. "$QB_TOP/tests/run.d/limit.bash"
time_limit 600
cd "$QB_TOP"
app="$QB_BUILD/native/src/shell/quaybright"
if [ ! -x "$app" ]; then
  echo "missing $app: build first" >&2
  exit 1
fi
key_dir="$QB_BUILD/native/updater-key"
if [ ! -f "$key_dir/minisign.key" ]; then
  echo "43-update-window: this build trusts a release key (QB_UPDATER_PUBKEY) whose secret is not here; nothing to sign updates with, skipped."
  exit 0
fi
if ! unshare -n -m true 2>/dev/null; then
  echo "43-update-window: cannot create private network and mount namespaces (needs unshare and root); refusing to run." >&2
  exit 1
fi
host=$(sed -n 's/^QB_HOST_MAKER_DOWNLOAD:STRING=//p' "$QB_BUILD/native/CMakeCache.txt")
case "$host" in
  "" | *://* | *:* | *\** )
    echo "43-update-window: the download host \"$host\" is not a plain host name; skipped."
    exit 0 ;;
esac
export QB_UPDATE_ADDRESS=10.77.0.1 QB_BINARY="$app" QB_UPDATER_KEY_DIR="$key_dir" QB_DOWNLOAD_HOST="$host" QB_UPDATE_NAMESPACE=1
exec unshare -n -m bash -c 'ip link set lo up && ip addr add 10.77.0.1/32 dev lo && exec xvfb-run -a -n "${QB_XVFB_SERVERNUM:-99}" node --test tests/e2e/update.window.test.mjs'
