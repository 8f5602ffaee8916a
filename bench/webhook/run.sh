#!/usr/bin/env bash
# The web-hook receiver on loopback against nginx serving a static "OK", under the same load
# generator (ours: keep-alive GETs with exact request counts, so that events delivered can
# be compared with requests sent), at 8, 32 and 128 connections; then a flood report's
# answer time while 1,000 slow connections are open, against the same report with none.
# Each level is measured in ROUNDS rounds, nginx first in one and the receiver first in the next,
# and the median ratio is the level's figure. nginx comes from tools/install-deps.sh --bench.
# Usage: bench/webhook/run.sh [REQUESTS] [REPORTS] [ROUNDS]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
REQUESTS=${1:-200000}
REPORTS=${2:-300}
ROUNDS=${3:-4}
LEVELS=(8 32 128)
SLOW=1000

NGINX=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$NGINX" ]; then
  echo "nginx is missing: run tools/install-deps.sh --bench" >&2
  exit 1
fi

cmake -S "$TOP" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target qb_bench_webhook >/dev/null
BENCH="$BUILD/bench/webhook/qb_bench_webhook"

WORK=$(mktemp -d)
NGINX_PID=""
RX_PID=""
cleanup() {
  [ -n "$RX_PID" ] && kill "$RX_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# nginx on a free loopback port, one worker per processor, answering the same path.
NGINX_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$WORK/logs"
cat >"$WORK/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $WORK/nginx.pid;
error_log $WORK/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $WORK/body;
  proxy_temp_path $WORK/proxy;
  fastcgi_temp_path $WORK/fastcgi;
  uwsgi_temp_path $WORK/uwsgi;
  scgi_temp_path $WORK/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location /api/shelly { default_type "text/plain; charset=utf-8"; return 200 "OK"; }
  }
}
CONF
"$NGINX" -p "$WORK" -c "$WORK/nginx.conf" &
NGINX_PID=$!

# The receiver with a counting event sink.
"$BENCH" serve >"$WORK/rx.out" &
RX_PID=$!
for _ in $(seq 50); do grep -q '^port ' "$WORK/rx.out" 2>/dev/null && break; sleep 0.1; done
RX_PORT=$(awk '/^port /{print $2}' "$WORK/rx.out")
sleep 0.3 # nginx up

status=0
warm=$((REQUESTS / 10))
sent=0
# CPU ticks used so far by the processes given (every thread of each).
ticks() {
  local sum=0 p t f
  for p in "$@"; do
    for t in /proc/"$p"/task/*/stat; do
      read -r -a f <"$t" || continue
      sum=$((sum + f[13] + f[14]))
    done
  done
  echo "$sum"
}
# One run of the load generator against PORT, its requests per second left in RPS and the
# server's CPU milliseconds per 1000 requests in CPU (answers checked for the receiver's runs,
# whose events are counted at the end).
measure() {
  local port=$1 line pids before after
  if [ "$port" = "$RX_PORT" ]; then pids=("$RX_PID"); else pids=("$NGINX_PID" $(pgrep -P "$NGINX_PID")); fi
  "$BENCH" load "$port" "$warm" "$conns" >/dev/null
  before=$(ticks "${pids[@]}")
  line=$("$BENCH" load "$port" "$REQUESTS" "$conns")
  after=$(ticks "${pids[@]}")
  CPU=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$REQUESTS" 'BEGIN { printf "%.1f", t * 1000 / hz * 1000 / n }')
  if [ "$port" = "$RX_PORT" ]; then
    sent=$((sent + warm + REQUESTS))
    local ok
    ok=$(echo "$line" | awk '{print $2}')
    [ "$ok" = "$REQUESTS" ] || { echo "  ANSWERS MISSING: $ok of $REQUESTS"; status=1; }
  fi
  RPS=$(echo "$line" | awk '{print $4}')
}
echo "requests per run: $REQUESTS over keep-alive connections (plus $warm warm-up each)," \
  "$ROUNDS rounds per level, the first of each pair alternating"
for conns in "${LEVELS[@]}"; do
  ratios=()
  for round in $(seq "$ROUNDS"); do
    if [ $((round % 2)) = 1 ]; then
      measure "$NGINX_PORT"; nginx_rps=$RPS; nginx_cpu=$CPU
      measure "$RX_PORT"; rx_rps=$RPS; rx_cpu=$CPU
      first=nginx
    else
      measure "$RX_PORT"; rx_rps=$RPS; rx_cpu=$CPU
      measure "$NGINX_PORT"; nginx_rps=$RPS; nginx_cpu=$CPU
      first=receiver
    fi
    ratio=$(awk -v a="$rx_rps" -v b="$nginx_rps" 'BEGIN { printf "%.2f", a / b }')
    ratios+=("$ratio")
    echo "  $conns connections, round $round ($first first): nginx $nginx_rps rps, receiver $rx_rps rps, ratio $ratio;" \
      "CPU ms per 1000 requests: nginx $nginx_cpu, receiver $rx_cpu"
  done
  sorted=$(printf '%s\n' "${ratios[@]}" | sort -g)
  median=$(echo "$sorted" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  echo "$conns connections: ratio receiver/nginx median $median (rounds $(echo "$sorted" | head -1) to $(echo "$sorted" | tail -1); goal >= 1)"
  awk -v r="$median" 'BEGIN { exit !(r >= 1) }' || { echo "  BELOW GOAL"; status=1; }
done

quiet_line=$("$BENCH" report "$RX_PORT" "$REPORTS" 0)
attack_line=$("$BENCH" report "$RX_PORT" "$REPORTS" "$SLOW")
quiet_us=$(echo "$quiet_line" | awk '{print $4}')
attack_us=$(echo "$attack_line" | awk '{print $4}')
attack_ratio=$(awk -v a="$attack_us" -v b="$quiet_us" 'BEGIN { printf "%.2f", a / b }')
echo "flood report answer time, median (p99): $quiet_us us ($(echo "$quiet_line" | awk '{print $6}') us) alone," \
  "$attack_us us ($(echo "$attack_line" | awk '{print $6}') us) with $SLOW slow connections open;" \
  "ratio $attack_ratio (goal <= 2)"
awk -v r="$attack_ratio" 'BEGIN { exit !(r <= 2) }' || { echo "  ABOVE GOAL"; status=1; }
for line in "$quiet_line" "$attack_line"; do
  [ "$(echo "$line" | awk '{print $2}')" = "$REPORTS" ] || { echo "  REPORTS UNANSWERED: $line"; status=1; }
done

kill -TERM "$RX_PID"
wait "$RX_PID" || true
RX_PID=""
events=$(awk '/^events /{print $2}' "$WORK/rx.out")
floods=$(awk '/^floods /{print $2}' "$WORK/rx.out")
want_events=$((sent + 2 * REPORTS))
want_floods=$((2 * REPORTS))
echo "events delivered: $events of $want_events, flood alarms $floods of $want_floods" \
  "($((want_events - events + want_floods - floods)) lost)"
[ "$events" = "$want_events" ] && [ "$floods" = "$want_floods" ] || { echo "EVENTS LOST"; status=1; }
exit $status
