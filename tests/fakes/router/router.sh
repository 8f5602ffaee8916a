#!/usr/bin/env bash
# A router stand-in reached over real SSH: dropbear in a chroot holding busybox (the shell
# and tools a router has), procps' pgrep, and logging stubs of the router tools the app's
# scripts call (uci, answered by one resident interpreter; the firewall and hub-lite init
# scripts, the hub-lite agent, the USB GPS tool, the firmware installer sysupgrade), the
# JSON shell library, and what a stock GL.iNet router says about itself
# (/tmp/sysinfo/board_name, /etc/glversion; a meminfo of its own, /stand-in/meminfo, bound
# over /proc/meminfo).
#
#   router.sh template DIR          builds the programs every tree shares, once per run
#   router.sh tree DIR PASSWORD     builds the tree (DIR must not exist yet)
#   router.sh serve DIR ADDR:PORT…  serves it in the foreground until killed
#
# serve runs inside `unshare --mount --pid --fork --kill-child`: the bind mounts, the fresh
# proc and the tmpfs dev exist only in that mount namespace, and killing the unshare
# process (by its pid) takes dropbear and everything the sessions started with it. It must
# run inside the caller's private network namespace; it listens only where it is told.
#
# What the router did is logged under DIR/var/log: dropbear.log (dropbear's own log, with
# each sign-in), exec.log (each command the login shell was asked to run), uci.log and
# init.log, sysupgrade.log. DIR/stand-in/ holds switches the tests flip (see the stubs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The read-only part of a tree (busybox with its applets, pgrep, python, dropbear). Trees
# hard-link it from $QB_ROUTER_TEMPLATE when that was made with `router.sh template`.
programs() {
  local dir=$1
  mkdir -p "$dir"/{bin,usr/bin,usr/sbin}
  cp /usr/bin/busybox "$dir/bin/busybox"
  /usr/bin/busybox --list | (cd "$dir/bin" && python3 -c '
import os, sys
for name in sys.stdin.read().split():
    if not os.path.exists(name):
        os.symlink("busybox", name)')
  # Debian's busybox has no pgrep; procps' matches -f against the whole command line as
  # the router's does.
  cp /usr/bin/pgrep "$dir/usr/bin/pgrep"
  cp "$(readlink -f /usr/bin/python3)" "$dir/usr/bin/python3"
  cp "$(command -v dropbear)" "$dir/usr/sbin/dropbear"
}

tree() {
  local dir=$1 password=$2
  [ ! -e "$dir" ] || { echo "router.sh: $dir already exists" >&2; exit 2; }
  mkdir -p "$dir"/{sbin,etc/config,etc/init.d,etc/dropbear,root,tmp,proc,dev,var/log,var/run,stand-in,usr/share/libubox}
  chmod 1777 "$dir/tmp"
  if [ -n "${QB_ROUTER_TEMPLATE:-}" ] && [ -x "$QB_ROUTER_TEMPLATE/usr/sbin/dropbear" ]; then
    cp -al "$QB_ROUTER_TEMPLATE/bin" "$QB_ROUTER_TEMPLATE/usr" "$dir/"
  else
    programs "$dir"
  fi

  install -m 755 "$here/files/qbsh" "$dir/bin/qbsh"
  install -m 755 "$here/files/uci" "$dir/sbin/uci"
  install -m 755 "$here/files/uci-tool" "$dir/sbin/uci-tool"
  install -m 755 "$here/files/sysupgrade" "$dir/sbin/sysupgrade"
  install -m 644 "$here/files/jshn.sh" "$dir/usr/share/libubox/jshn.sh"
  install -m 755 "$here/files/init-firewall" "$dir/etc/init.d/firewall"
  install -m 755 "$here/files/init-mgtl-hub-lite" "$dir/etc/init.d/mgtl-hub-lite"
  install -m 644 "$here/files/agent" "$dir/stand-in/agent"
  install -m 644 "$here/files/setup-usb-gps" "$dir/stand-in/setup-usb-gps"
  local f
  for f in firewall network wireless dhcp glmodem; do
    install -m 644 "$here/files/config/$f" "$dir/etc/config/$f"
  done

  echo 'root:x:0:0:root:/root:/bin/qbsh' > "$dir/etc/passwd"
  echo 'root:x:0:' > "$dir/etc/group"
  printf '/bin/qbsh\n/bin/sh\n/bin/ash\n' > "$dir/etc/shells"
  printf 'root:%s:19000:0:99999:7:::\n' "$(openssl passwd -6 -stdin <<<"$password")" > "$dir/etc/shadow"
  chmod 600 "$dir/etc/shadow"
  dropbearkey -t ed25519 -f "$dir/etc/dropbear/dropbear_ed25519_host_key" >/dev/null 2>&1
  mkdir -p "$dir/tmp/sysinfo"
  echo 'glinet,gl-x750' > "$dir/tmp/sysinfo/board_name"
  echo '4.3.7' > "$dir/etc/glversion"
  printf 'MemTotal:         507904 kB\nMemFree:          262144 kB\nMemAvailable:     393216 kB\nBuffers:            4096 kB\nCached:            65536 kB\n' > "$dir/stand-in/meminfo"
  : > "$dir/var/log/exec.log"
  : > "$dir/var/log/dropbear.log"
}

serve() {
  local dir=$1
  shift
  local listen=()
  for a in "$@"; do listen+=(-p "$a"); done
  # It ends with the process that started it, however that one ends (a test runner killed
  # at its limit, a helper stopped before its own stop ran): setpriv's parent-death signal
  # ends unshare, and --kill-child takes dropbear and everything in its namespace with it.
  exec setpriv --pdeathsig KILL unshare --mount --pid --fork --kill-child bash -c '
    set -e
    d=$1; shift
    for m in lib lib64 usr/lib usr/lib64; do
      if [ -L "/$m" ]; then ln -sfn "$(readlink "/$m")" "$d/$m"
      elif [ -d "/$m" ]; then mkdir -p "$d/$m"; mount --bind -o ro "/$m" "$d/$m"; fi
    done
    mount -t proc proc "$d/proc"
    mount --bind "$d/stand-in/meminfo" "$d/proc/meminfo"
    mount -t tmpfs -o mode=755 tmpfs "$d/dev"
    mknod -m 666 "$d/dev/null" c 1 3
    mknod -m 666 "$d/dev/zero" c 1 5
    mknod -m 444 "$d/dev/urandom" c 1 9
    mknod -m 444 "$d/dev/random" c 1 8
    mknod -m 660 "$d/dev/ttyACM0" c 166 0
    mknod -m 660 "$d/dev/ttyUSB0" c 188 0
    # Not a character device: the port listing must skip it.
    : > "$d/dev/ttyUSB9"
    # uci answers through one resident interpreter (see files/uci-tool).
    rm -f "$d/var/run/uci.fifo"
    mkfifo -m 600 "$d/var/run/uci.fifo"
    chroot "$d" /usr/bin/python3 /sbin/uci-tool --serve /var/run/uci.fifo </dev/null >/dev/null 2>>"$d/var/log/uci-tool.log" &
    exec chroot "$d" /usr/sbin/dropbear -F -E -P /var/run/dropbear.pid \
      -r /etc/dropbear/dropbear_ed25519_host_key "$@" 2>>"$d/var/log/dropbear.log"
  ' serve "$dir" "${listen[@]}"
}

case "${1:-}" in
  template) shift; programs "$@" ;;
  tree) shift; tree "$@" ;;
  serve) shift; serve "$@" ;;
  *) echo "usage: router.sh tree DIR PASSWORD | serve DIR ADDR:PORT..." >&2; exit 2 ;;
esac
