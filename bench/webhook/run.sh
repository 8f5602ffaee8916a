#!/usr/bin/env bash
# Receiver throughput on loopback against nginx serving a static "OK", under the same load
# generator (ours: keep-alive GETs with exact request counts, so that events delivered can
# be compared with requests sent). Installs nginx-light when it is missing (benches are not
# part of CI). Usage: bench/webhook/run.sh [REQUESTS] [CONNECTIONS]
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QB_BENCH_BUILD:-$TOP/build/native}
REQUESTS=${1:-200000}
CONNS=${2:-8}

if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  echo "Installing nginx-light for the baseline"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nginx-light >/dev/null
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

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
events { worker_connections 1024; }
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

warm=$((REQUESTS / 10))
"$BENCH" load "$NGINX_PORT" "$warm" "$CONNS" >/dev/null
NGINX_LINE=$("$BENCH" load "$NGINX_PORT" "$REQUESTS" "$CONNS")
"$BENCH" load "$RX_PORT" "$warm" "$CONNS" >/dev/null
RX_LINE=$("$BENCH" load "$RX_PORT" "$REQUESTS" "$CONNS")

kill -TERM "$RX_PID"
wait "$RX_PID" || true
RX_PID=""
EVENTS=$(awk '/^events /{print $2}' "$WORK/rx.out")
SENT=$((warm + REQUESTS))

nginx_rps=$(echo "$NGINX_LINE" | awk '{print $4}')
rx_rps=$(echo "$RX_LINE" | awk '{print $4}')
rx_ok=$(echo "$RX_LINE" | awk '{print $2}')
ratio=$(awk -v a="$rx_rps" -v b="$nginx_rps" 'BEGIN { printf "%.2f", a / b }')
echo "requests per run: $REQUESTS over $CONNS keep-alive connections (plus $warm warm-up)"
echo "nginx:    $NGINX_LINE"
echo "receiver: $RX_LINE"
echo "ratio receiver/nginx: $ratio (goal >= 0.5)"
echo "events delivered: $EVENTS of $SENT requests sent to the receiver ($((SENT - EVENTS)) lost)"
status=0
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.5) }' || { echo "BELOW GOAL"; status=1; }
[ "$EVENTS" = "$SENT" ] && [ "$rx_ok" = "$REQUESTS" ] || { echo "EVENTS LOST"; status=1; }
exit $status
