umask 077
# The hand-off reader: runs on a stock router, fed on standard input of "sh -s", with
# UPLINK_ROLE in its environment when the app chose one. It gathers the router's settings
# into /tmp/qb-handoff.tgz (etc/qb/site.json and the files the new system keeps), then
# prints a summary that carries no secret. Every value read from the router is data: it is
# quoted, never evaluated and never used as a printf format. No "set -e": the JSON shell
# library is not safe under it; the steps that matter are checked one by one.
# Everything it writes holds secrets (the root hash, the Wi-Fi and LTE keys), hence the
# umask on the first line.

. /usr/share/libubox/jshn.sh

T=/tmp/qb-handoff
rm -rf "$T"
mkdir -p "$T/etc/qb" "$T/etc/dropbear"

# A configuration value, empty on any failure.
get() {
	uci -q get "$1" 2>/dev/null
}

lower() {
	printf '%s' "$1" | tr 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' 'abcdefghijklmnopqrstuvwxyz'
}

bytes() {
	printf '%s' "$1" | wc -c | tr -d ' \t'
}

# The section name behind a reference such as wireless.@wifi-iface[2].
section_name() {
	uci -q show "$1" 2>/dev/null | sed -n '1s/^[A-Za-z0-9_-]*\.\([A-Za-z0-9_@-]*\)\(\[[0-9]*\]\)\{0,1\}=.*/\1/p'
}

# The band of a Wi-Fi interface: its radio's band, else the radio's hardware mode, else
# the ending of the interface's name; empty when unknown.
band_of() {
	radio=$(get "$1.device")
	b=$(lower "$(get "wireless.$radio.band")")
	case "$b" in 2g|5g|6g) printf '%s\n' "$b"; return ;; esac
	case "$(lower "$(get "wireless.$radio.hwmode")")" in
		11a|11ac) echo 5g; return ;;
		11b|11g) echo 2g; return ;;
	esac
	case "$(section_name "$1")" in
		*5g) echo 5g ;;
		*2g) echo 2g ;;
	esac
}

# The interfaces: the first access point on the LAN, the first such one on 2.4 GHz (it
# wins: the boat's sensors are mostly 2.4 GHz only) and the first client interface. Guest
# access points (other networks) are never carried.
AP=
AP_BAND=
AP24=
UP=
UP_BAND=
i=0
while uci -q get "wireless.@wifi-iface[$i]" >/dev/null 2>&1; do
	s="wireless.@wifi-iface[$i]"
	if [ "$(get "$s.disabled")" != 1 ]; then
		mode=$(get "$s.mode")
		if [ "$mode" = ap ] && [ "$(get "$s.network")" = lan ]; then
			band=$(band_of "$s")
			if [ -z "$AP" ]; then AP=$s; AP_BAND=$band; fi
			if [ -z "$AP24" ] && [ "$band" = 2g ]; then AP24=$s; fi
		elif [ "$mode" = sta ] && [ -z "$UP" ]; then
			UP=$s
			UP_BAND=$(band_of "$s")
		fi
	fi
	i=$((i + 1))
done
if [ -n "$AP24" ]; then AP=$AP24; AP_BAND=2g; fi

# The cellular modem: the first modem_ interface that dials (not dhcp, dhcpv6, static or
# none), else the first section of the vendor's modem configuration with an APN or a
# protocol.
MODEM=
for sec in $(uci -q show network 2>/dev/null | sed -n 's/^network\.\(modem_[A-Za-z0-9_]*\)=interface$/\1/p'); do
	case "$(get "network.$sec.proto")" in
		dhcp|dhcpv6|static|none) ;;
		*) MODEM=network.$sec; break ;;
	esac
done
if [ -z "$MODEM" ]; then
	for sec in $(uci -q show glmodem 2>/dev/null | sed -n 's/^glmodem\.\([A-Za-z0-9_]*\)=[A-Za-z0-9_]*$/\1/p'); do
		if [ -n "$(get "glmodem.$sec.apn")" ] || [ -n "$(get "glmodem.$sec.proto")" ]; then
			MODEM=glmodem.$sec
			break
		fi
	done
fi

WARN=
LTE_AUTH=
LTE_PDP=
LTE_PIN=
if [ -n "$MODEM" ]; then
	raw=$(get "$MODEM.auth")
	case "$(lower "$raw")" in
		''|none) LTE_AUTH=none ;;
		pap) LTE_AUTH=pap ;;
		chap) LTE_AUTH=chap ;;
		both|pap/chap|pap_chap|papchap|pap-chap) LTE_AUTH=both ;;
		*) WARN="$WARN auth '$raw' not carried;" ;;
	esac
	raw=$(get "$MODEM.pdptype")
	[ -n "$raw" ] || raw=$(get "$MODEM.ip_type")
	case "$(lower "$raw")" in
		'') ;;
		ip|ipv4) LTE_PDP=ipv4 ;;
		ipv6) LTE_PDP=ipv6 ;;
		ipv4v6) LTE_PDP=ipv4v6 ;;
		*) WARN="$WARN ip type '$raw' not carried;" ;;
	esac
	LTE_PIN=$(get "$MODEM.pincode")
	[ -n "$LTE_PIN" ] || LTE_PIN=$(get "$MODEM.pin_code")
	if [ -z "$LTE_PIN" ]; then
		found=0
		one=
		for sec in $(uci -q show glmodem 2>/dev/null | sed -n 's/^glmodem\.\([A-Za-z0-9_]*\)=[A-Za-z0-9_]*$/\1/p'); do
			p=$(get "glmodem.$sec.pincode")
			if [ -n "$p" ]; then found=$((found + 1)); one=$p; fi
		done
		[ "$found" = 1 ] && LTE_PIN=$one
	fi
	if [ -n "$LTE_PIN" ]; then
		case "$LTE_PIN" in
			*[!0-9]*) ok=0 ;;
			*) n=$(bytes "$LTE_PIN"); if [ "$n" -ge 4 ] && [ "$n" -le 8 ]; then ok=1; else ok=0; fi ;;
		esac
		if [ "$ok" != 1 ]; then
			LTE_PIN=
			WARN="$WARN a SIM PIN that is not 4 to 8 digits not carried;"
		fi
	fi
fi

# The site document.
add_wifi() {
	json_add_string ssid "$(get "$1.ssid")"
	json_add_string enc "$(get "$1.encryption")"
	json_add_string key "$(get "$1.key")"
}

json_init
json_add_int v 1
json_add_string source "glinet $(cat /etc/glversion 2>/dev/null) $(cat /tmp/sysinfo/board_name 2>/dev/null)"
json_add_object lan
json_add_string ip "$(get network.lan.ipaddr)"
json_add_string mask "$(get network.lan.netmask)"
json_close_object
COUNTRY=
[ -n "$AP" ] && COUNTRY=$(get "wireless.$(get "$AP.device").country")
json_add_string country "$COUNTRY"
if [ -n "$AP" ]; then
	json_add_object ap
	add_wifi "$AP"
	[ -n "$AP_BAND" ] && json_add_string band "$AP_BAND"
	json_close_object
fi
if [ -n "$UP" ]; then
	json_add_object uplink
	json_add_string type wifi
	add_wifi "$UP"
	[ -n "$UPLINK_ROLE" ] && json_add_string role "$UPLINK_ROLE"
	[ -n "$UP_BAND" ] && json_add_string band "$UP_BAND"
	json_close_object
fi
if [ -n "$MODEM" ]; then
	json_add_object lte
	json_add_string apn "$(get "$MODEM.apn")"
	[ -n "$LTE_PIN" ] && json_add_string pincode "$LTE_PIN"
	if [ -n "$LTE_AUTH" ]; then
		json_add_string auth "$LTE_AUTH"
		if [ "$LTE_AUTH" != none ]; then
			json_add_string username "$(get "$MODEM.username")"
			json_add_string password "$(get "$MODEM.password")"
		fi
	fi
	[ -n "$LTE_PDP" ] && json_add_string pdptype "$LTE_PDP"
	[ "$(get "$MODEM.disabled")" = 1 ] && json_add_boolean disabled 1
	json_close_object
fi
json_add_array reservations
i=0
while uci -q get "dhcp.@host[$i]" >/dev/null 2>&1; do
	json_add_object
	json_add_string name "$(get "dhcp.@host[$i].name")"
	json_add_string mac "$(get "dhcp.@host[$i].mac")"
	json_add_string ip "$(get "dhcp.@host[$i].ip")"
	json_close_object
	i=$((i + 1))
done
json_close_array
json_add_string rootHash "$(awk -F: '$1 == "root" { print $2; exit }' /etc/shadow 2>/dev/null)"
json_dump > "$T/etc/qb/site.json"

# The files the new system keeps: the SSH keys, and the hub-lite's enrolment (device token,
# member keys) with their modes.
cp /etc/dropbear/authorized_keys "$T/etc/dropbear/" 2>/dev/null
cp /etc/dropbear/dropbear_ed25519_host_key "$T/etc/dropbear/" 2>/dev/null
[ -f /etc/mgtl-hub-lite.conf ] && cp -p /etc/mgtl-hub-lite.conf "$T/etc/"
[ -f /etc/mgtl-hub-lite.keys ] && cp -p /etc/mgtl-hub-lite.keys "$T/etc/"

# A failure leaves no working tree behind: it holds the secrets too.
if [ ! -s "$T/etc/qb/site.json" ]; then
	rm -rf "$T"
	echo "handoff incomplete" >&2
	exit 1
fi

# Files only, no folder entries: restoring the archive must not change the mode of /etc.
set -- etc/qb/site.json
for f in etc/dropbear/authorized_keys etc/dropbear/dropbear_ed25519_host_key etc/mgtl-hub-lite.conf etc/mgtl-hub-lite.keys; do
	[ -f "$T/$f" ] && set -- "$@" "$f"
done
rm -f /tmp/qb-handoff.tgz
if ! tar -czf /tmp/qb-handoff.tgz -C "$T" "$@"; then
	rm -rf "$T"
	echo "tar failed" >&2
	exit 1
fi
rm -rf "$T"

# The summary, from the site document as the archive holds it.
S="/tmp/qb-site.$$"
rm -f "$S"
: > "$S"
chmod 600 "$S"
tar -xzOf /tmp/qb-handoff.tgz etc/qb/site.json > "$S" 2>/dev/null
json_load "$(cat "$S")"
rm -f "$S"

json_select lan
json_get_var ip ip
json_get_var mask mask
json_select ..
printf 'lan %s/%s\n' "$ip" "$mask"
for part in ap uplink; do
	if json_select "$part"; then
		json_get_var ssid ssid
		json_get_var enc enc
		json_get_var key key
		json_select ..
		if [ -n "$ssid" ]; then
			printf '%s\n' "$part '$ssid' $enc key:$(bytes "$key")B"
		fi
	fi
done
if [ -n "$MODEM" ] && json_select lte; then
	json_get_var apn apn
	json_get_var auth auth
	json_get_var pin pincode
	json_get_var password password
	json_select ..
	if [ -n "$pin" ]; then pin=set; else pin=none; fi
	line="lte ($MODEM) apn '$apn' auth:$auth pin:$pin password:$(bytes "$password")B"
	[ -n "$WARN" ] && line="$line WARNING:$WARN"
	printf '%s\n' "$line"
fi
echo "tarball:"
tar -tzf /tmp/qb-handoff.tgz
