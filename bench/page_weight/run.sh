#!/usr/bin/env bash
# The page's weight as it ships: builds the page with the product's own Vite settings and
# checks what the first paint loads, the whole page, and that the map renderer and each
# screen's code stay out of the first paint. Exits 1 when a goal is missed.
# Usage: bench/page_weight/run.sh, or with --by-module [HOW_MANY_MODULES] to print where the
# weight is instead (tools/page-weight/by-module.mjs).
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
cd "$TOP"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The page's settings as the native build gives them (its map hosts, version, update feed):
# they are part of what ships, so the page is weighed with them when that build has run.
settings="${QB_BUILD:-$TOP/build}/native/src/embed/web-build-env.txt"
page_env=()
if [ -f "$settings" ]; then
  IFS=';' read -r -a page_env <"$settings"
else
  echo "(no native build: weighed without the page settings it adds, as in $settings)"
fi
env "${page_env[@]}" QB_WEB_OUT="$work/page" QB_WEIGHT_CHUNKS="$work/chunks.json" \
  npx --no-install vite build --config bench/page_weight/vite.config.ts --logLevel error >/dev/null
if [ "${1:-}" = --by-module ]; then
  node tools/page-weight/by-module.mjs "$work/page" "$work/chunks.json" "${2:-40}"
else
  node bench/page_weight/weigh.mjs "$work/page" "$work/chunks.json"
fi
