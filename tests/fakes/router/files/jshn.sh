# The router's JSON shell library (/usr/share/libubox/jshn.sh), as far as the app's
# scripts use it: building a document (json_init, json_add_string/int/boolean,
# json_add_object/array, json_close_object/array, json_dump) and reading one (json_load,
# json_select NAME or .., json_get_var VAR NAME). With /stand-in/jshn-broken present,
# json_dump prints nothing (a library that fails).
#
# The calls cost no program start, as the router's own library does not: building records
# each call as one line of the shell's own text (kind, name and value, separated by tabs,
# with backslash, tab and newline escaped), and json_dump hands them to python once, which
# escapes every value as JSON requires; json_load has python list the document's members
# once, and json_select and json_get_var look them up in that text. A python start for
# every call made the hand-off reader fall silent for longer than the app's 30 s limit on
# a loaded machine.

_jshn_nl='
'
_jshn_tab='	'

# Sets _jshn_e to $1 with backslash, tab and newline escaped.
_jshn_esc() {
	_jshn_e=${1//\\/\\\\}
	_jshn_e=${_jshn_e//"$_jshn_tab"/\\t}
	_jshn_e=${_jshn_e//"$_jshn_nl"/\\n}
}

_jshn_op() {
	_jshn_esc "$2"
	_jshn_n=$_jshn_e
	_jshn_esc "$3"
	_JSHN_OPS="$_JSHN_OPS$1$_jshn_tab$_jshn_n$_jshn_tab$_jshn_e$_jshn_nl"
}

json_init() { _JSHN_OPS=; }
json_add_string() { _jshn_op string "$1" "$2"; }
json_add_int() { _jshn_op int "$1" "$2"; }
json_add_boolean() { _jshn_op boolean "$1" "$2"; }
json_add_object() { _jshn_op object "${1:-}"; }
json_close_object() { _jshn_op close; }
json_add_array() { _jshn_op array "${1:-}"; }
json_close_array() { _jshn_op close; }

json_dump() {
	[ -f /stand-in/jshn-broken ] && return 1
	printf '%s' "$_JSHN_OPS" | python3 -X utf8 -c '
import json, sys
def unescape(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            out.append({"t": "\t", "n": "\n"}.get(s[i + 1], s[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)
root = {}
stack = [root]
for raw in sys.stdin.read().split("\n"):
    if raw == "":
        continue
    kind, name, value = (raw.split("\t") + ["", ""])[:3]
    name, value = unescape(name), unescape(value)
    top = stack[-1]
    def put(v):
        if isinstance(top, list):
            top.append(v)
        else:
            top[name] = v
    if kind == "string":
        put(value)
    elif kind == "int":
        put(int(value))
    elif kind == "boolean":
        put(value == "1")
    elif kind in ("object", "array"):
        child = {} if kind == "object" else []
        put(child)
        stack.append(child)
    elif kind == "close":
        stack.pop()
print(json.dumps(root, ensure_ascii=False))
'
}

# The document's members, one a line: "C<tab>PATH" for an object or a list (PATH is
# /name/name…), "V<tab>PATH<tab>VALUE" for every member (a container's value is empty,
# a boolean's 1 or 0), VALUE with backslash, tab and newline escaped.
json_load() {
	_JSHN_FLAT=$_jshn_nl$(printf '%s' "$1" | python3 -X utf8 -c '
import json, sys
def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
def walk(doc, path):
    for k, v in doc.items():
        p = path + "/" + k
        if isinstance(v, (dict, list)):
            print("C\t" + esc(p))
            print("V\t" + esc(p) + "\t")
            if isinstance(v, dict):
                walk(v, p)
        elif v is not None:
            if isinstance(v, bool):
                v = "1" if v else "0"
            print("V\t" + esc(p) + "\t" + esc(str(v)))
try:
    doc = json.loads(sys.stdin.read())
except ValueError:
    doc = {}
walk(doc if isinstance(doc, dict) else {}, "")
')$_jshn_nl
	_JSHN_PATH=
}

json_select() {
	if [ "$1" = .. ]; then
		[ -n "$_JSHN_PATH" ] || return 1
		_JSHN_PATH=${_JSHN_PATH%/*}
		return 0
	fi
	case "$_JSHN_FLAT" in
		*"${_jshn_nl}C$_jshn_tab$_JSHN_PATH/$1$_jshn_nl"*) _JSHN_PATH=$_JSHN_PATH/$1 ;;
		*) return 1 ;;
	esac
}

json_get_var() {
	case "$_JSHN_FLAT" in
		*"${_jshn_nl}V$_jshn_tab$_JSHN_PATH/$2$_jshn_tab"*) ;;
		*) eval "$1="; return 1 ;;
	esac
	_jshn_v=${_JSHN_FLAT#*"${_jshn_nl}V$_jshn_tab$_JSHN_PATH/$2$_jshn_tab"}
	_jshn_v=${_jshn_v%%"$_jshn_nl"*}
	_jshn_v=$(printf '%b' "$_jshn_v")
	eval "$1=\$_jshn_v"
}
