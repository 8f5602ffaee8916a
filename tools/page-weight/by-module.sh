#!/usr/bin/env bash
# Where the page's weight is: builds the page once with the product's own Vite settings into a
# scratch folder and prints each script and style with brotli (quality 11, as the shell embeds
# it), then the same bytes by package and by source module. A developer's tool: nothing of it
# ships, and it changes nothing in the checkout.
# Usage: tools/page-weight/by-module.sh [HOW_MANY_MODULES]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
cd "$TOP"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QB_WEB_OUT="$work/page" QB_WEIGHT_CHUNKS="$work/chunks.json" \
  npx --no-install vite build --config bench/page_weight/vite.config.ts --logLevel error >/dev/null
node tools/page-weight/by-module.mjs "$work/page" "$work/chunks.json" "${1:-40}"
