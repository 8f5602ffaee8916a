#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks (run as root), then the page's packages.
# --bench also installs the baselines the benchmarks measure against (never needed by the
# tests). Usage: tools/install-deps.sh [--bench]
set -euo pipefail
cd "$(dirname "$0")/.."
bench=0
[ "${1:-}" = --bench ] && bench=1

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev libcurl4-openssl-dev libcpp-httplib-dev
  libssh-dev nlohmann-json3-dev libbrotli-dev libssl-dev libgtest-dev googletest libnotify-dev
  xvfb xauth webkit2gtk-driver chromium iproute2 util-linux ca-certificates libicu-dev curl dbus-daemon
  nodejs npm
)
# bench/webhook compares the web-hook receiver with nginx.
BENCH_PACKAGES=(nginx-light)

have_node=0
# Node may come from outside Debian's packages; any node of version 20 or newer will do.
command -v node >/dev/null && command -v npm >/dev/null && have_node=1
missing=()
wanted=("${PACKAGES[@]}")
[ "$bench" = 1 ] && wanted+=("${BENCH_PACKAGES[@]}")
for p in "${wanted[@]}"; do
  if [ "$have_node" = 1 ] && { [ "$p" = nodejs ] || [ "$p" = npm ]; }; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Several installs may run at once on a developer machine: wait for the package lock.
  apt-get -o DPkg::Lock::Timeout=600 update -q
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
  # The package starts nginx as a system service on port 80; the benchmark runs its own.
  if [[ " ${missing[*]} " == *" nginx-light "* ]] && command -v invoke-rc.d >/dev/null; then
    invoke-rc.d nginx stop >/dev/null 2>&1 || true
  fi
fi

# npm ci only when the lock changed since the last install.
stamp=node_modules/.qb-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
