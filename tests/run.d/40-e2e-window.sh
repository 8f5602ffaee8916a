# The real executable in a real window under Xvfb, driven through WebKitWebDriver.
set -euo pipefail
cd "$QB_TOP"
app="$QB_BUILD/native/src/shell/quaybright"
if [ ! -x "$app" ]; then
  echo "missing $app: build first" >&2
  exit 1
fi
QB_BINARY="$app" xvfb-run -a node --test --test-reporter=spec tests/e2e/window.test.mjs
