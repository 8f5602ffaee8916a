# The router's JSON shell library (/usr/share/libubox/jshn.sh), as far as the app's
# scripts use it: building a document (json_init, json_add_string/int/boolean,
# json_add_object/array, json_close_object/array, json_dump) and reading one (json_load,
# json_select NAME or .., json_get_var VAR NAME). Each call is recorded as one JSON line;
# python builds and reads the document, so every value is escaped as JSON requires.
# With /stand-in/jshn-broken present, json_dump prints nothing (a library that fails).

_jshn_line() {
	python3 -X utf8 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "$@"
}

_jshn_op() {
	_JSHN_OPS="$_JSHN_OPS$(_jshn_line "$@")
"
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
root = {}
stack = [root]
for raw in sys.stdin.read().splitlines():
    op = json.loads(raw)
    kind, name = op[0], op[1] if len(op) > 1 else ""
    top = stack[-1]
    def put(value):
        if isinstance(top, list):
            top.append(value)
        else:
            top[name] = value
    if kind == "string":
        put(op[2])
    elif kind == "int":
        put(int(op[2]))
    elif kind == "boolean":
        put(op[2] == "1")
    elif kind in ("object", "array"):
        child = {} if kind == "object" else []
        put(child)
        stack.append(child)
    elif kind == "close":
        stack.pop()
print(json.dumps(root, ensure_ascii=False))
'
}

json_load() {
	_JSHN_DOC=$1
	_JSHN_PATH='[]'
}

json_select() {
	_jshn_p=$(python3 -X utf8 -c '
import json, sys
doc = json.loads(sys.argv[1])
path = json.loads(sys.argv[2])
name = sys.argv[3]
if name == "..":
    if not path:
        sys.exit(1)
    print(json.dumps(path[:-1]))
    sys.exit(0)
cur = doc
for p in path:
    cur = cur[p]
if isinstance(cur, dict) and isinstance(cur.get(name), (dict, list)):
    print(json.dumps(path + [name]))
    sys.exit(0)
sys.exit(1)
' "$_JSHN_DOC" "$_JSHN_PATH" "$1") || return 1
	_JSHN_PATH=$_jshn_p
}

json_get_var() {
	_jshn_v=$(python3 -X utf8 -c '
import json, sys
doc = json.loads(sys.argv[1])
for p in json.loads(sys.argv[2]):
    doc = doc[p]
v = doc.get(sys.argv[3]) if isinstance(doc, dict) else None
if v is None:
    sys.exit(1)
if isinstance(v, bool):
    v = "1" if v else "0"
sys.stdout.write(str(v) if not isinstance(v, (dict, list)) else "")
' "$_JSHN_DOC" "$_JSHN_PATH" "$2")
	_jshn_rc=$?
	eval "$1=\$_jshn_v"
	return $_jshn_rc
}
