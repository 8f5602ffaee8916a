#!/usr/bin/env bash
# Where the page's weight is: builds the page once with the product's own Vite settings into a
# scratch folder (as the weight bench does) and prints each script and style with brotli
# (quality 11, as the shell embeds it), then the same bytes by package and by source module.
# A developer's tool: nothing of it ships, and it changes nothing in the checkout.
# Usage: tools/page-weight/by-module.sh [HOW_MANY_MODULES]
set -euo pipefail
exec "$(dirname "$0")/../../bench/page_weight/run.sh" --by-module "${1:-40}"
