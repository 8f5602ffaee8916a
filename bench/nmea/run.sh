#!/usr/bin/env bash
# NMEA sentences per second from the fake source (tests/fakes/nmea, streaming the recorded log
# without end over TCP on loopback) through a real listener into events, against socat copying
# the same stream to a file, in alternating pairs. Usage: bench/nmea/run.sh [PAIRS] [SECONDS]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
PAIRS=${1:-7}
SECS=${2:-3}
command -v socat >/dev/null || { echo "socat is needed for the baseline (tools/install-deps.sh --bench)" >&2; exit 1; }
cmake -S "$TOP" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target qb_bench_nmea >/dev/null

work=$(mktemp -d /tmp/qb-bench-nmea-XXXXXX)
fake_pid=
cleanup() {
  if [ -n "$fake_pid" ]; then kill -TERM "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/fake.out"
node --import "file://$TOP/node_modules/tsx/dist/loader.mjs" "$TOP/tests/fakes/nmea/main.ts" --pace flood \
  >"$work/fake.out" </dev/null &
fake_pid=$!
exec 3<"$work/fake.out"
read -r first <&3
port=$(node -e 'console.log(JSON.parse(process.argv[1]).port)' "$first")

ours() { "$BUILD/bench/nmea/qb_bench_nmea" "$port" "$SECS"; }
theirs() {
  local t0 t1 lines bytes
  t0=$(date +%s.%N)
  timeout -s INT "$SECS" socat -u "TCP:127.0.0.1:$port" "OPEN:$work/copy,creat,trunc" || true
  t1=$(date +%s.%N)
  lines=$(wc -l <"$work/copy")
  bytes=$(stat -c %s "$work/copy")
  echo "$lines $bytes $(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
}

ratios=()
for i in $(seq "$PAIRS"); do
  read -r ol ob os < <(ours)
  read -r tl tb ts < <(theirs)
  r=$(awk -v ol="$ol" -v os="$os" -v tl="$tl" -v ts="$ts" 'BEGIN { print (ol / os) / (tl / ts) }')
  ratios+=("$r")
  awk -v i="$i" -v ol="$ol" -v ob="$ob" -v os="$os" -v tl="$tl" -v tb="$tb" -v ts="$ts" 'BEGIN {
    printf "pair %d: listener %.0f sentences/s (%.1f MB/s), socat %.0f sentences/s (%.1f MB/s), ratio %.2f\n",
      i, ol / os, ob / os / 1e6, tl / ts, tb / ts / 1e6, (ol / os) / (tl / ts) }'
done
sorted=$(printf '%s\n' "${ratios[@]}" | sort -g)
median=$(echo "$sorted" | sed -n "$(( (PAIRS + 1) / 2 ))p")
printf 'listener/socat sentences per second: median %.2f, range %.2f to %.2f over %d pairs\n' \
  "$median" "$(echo "$sorted" | head -1)" "$(echo "$sorted" | tail -1)" "$PAIRS"
# Goal: the listener keeps at least half the pace of a plain copy to a file.
if awk -v m="$median" 'BEGIN { exit !(m < 0.5) }'; then
  echo "goal missed: the listener should deliver at least half of socat's sentences per second" >&2
  exit 1
fi
