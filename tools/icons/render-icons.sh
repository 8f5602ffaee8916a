#!/usr/bin/env bash
# Renders the application icon from its SVG source (web/assets/art/app_icon.svg) into the
# files that ship. Run it by hand after changing the artwork and commit the results; the
# build itself never renders anything. Needs rsvg-convert (librsvg2-bin) and ImageMagick.
#
#   web/assets/public/app_icon.jpg        512 JPEG, flattened on the page background
#   web/assets/public/app_icon_192.png    192 PNG
#   web/assets/public/app_icon_512.png    512 PNG
#   web/assets/public/favicon.svg         64 SVG; switches to the reduced form below 32 px
#   src/shell/icons/32x32.png             reduced form (the full one does not read at 32)
#   src/shell/icons/128x128.png, 128x128@2x.png
set -euo pipefail
cd "$(dirname "$0")/../.."

src=web/assets/art/app_icon.svg
pub=web/assets/public
icons=src/shell/icons
mkdir -p "$pub" "$icons"

reduced_css=$(mktemp --suffix=.css)
trap 'rm -f "$reduced_css"' EXIT
# The source's own style hides the reduced form; a user stylesheet needs !important to win.
printf '.full { display: none !important; }\n.reduced { display: inline !important; }\n' >"$reduced_css"

png() { # size out [extra rsvg args...]
  local size=$1 out=$2
  shift 2
  rsvg-convert -w "$size" -h "$size" "$@" "$src" -o "$out"
}

png 512 "$pub/app_icon_512.png"
png 192 "$pub/app_icon_192.png"
rsvg-convert -w 512 -h 512 -b '#f4f7f5' "$src" | convert png:- -strip -quality 90 "$pub/app_icon.jpg"

# The favicon is the source itself at 64 px, with a media query that picks the reduced
# form when the browser draws it smaller than 32 px.
sed -e '1s/width="512" height="512"/width="64" height="64"/' \
    -e 's|^    \.reduced { display: none; }$|    .reduced { display: none; }\n    @media (max-width: 31.98px) { .full { display: none; } .reduced { display: inline; } }|' \
    "$src" >"$pub/favicon.svg"
grep -q '@media (max-width: 31.98px)' "$pub/favicon.svg" || { echo "favicon: style line not found" >&2; exit 1; }

png 32 "$icons/32x32.png" -s "$reduced_css"
png 128 "$icons/128x128.png"
png 256 "$icons/128x128@2x.png"

echo "Rendered icons into $pub and $icons."
