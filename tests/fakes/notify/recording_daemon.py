#!/usr/bin/python3
# A desktop notification service that only records: it owns org.freedesktop.Notifications on
# the session bus named by DBUS_SESSION_BUS_ADDRESS (a test's private bus) and writes each
# Notify call as one JSON line {"summary", "body"} to the file given as its only argument.
# It prints "ready" once it owns the name, and ends on SIGTERM.
import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
 <interface name='org.freedesktop.Notifications'>
  <method name='GetServerInformation'>
   <arg type='s' direction='out'/><arg type='s' direction='out'/>
   <arg type='s' direction='out'/><arg type='s' direction='out'/>
  </method>
  <method name='GetCapabilities'><arg type='as' direction='out'/></method>
  <method name='Notify'>
   <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
   <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>
   <arg type='u' direction='out'/>
  </method>
  <method name='CloseNotification'><arg type='u' direction='in'/></method>
 </interface>
</node>
"""

out = open(sys.argv[1], "a", buffering=1)
loop = GLib.MainLoop()
next_id = [0]


def on_call(_conn, _sender, _path, _iface, method, params, invocation):
    if method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("recorder", "quaybright-tests", "1", "1.2")))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "Notify":
        _app, _replaces, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
        out.write(json.dumps({"summary": summary, "body": body}) + "\n")
        next_id[0] += 1
        invocation.return_value(GLib.Variant("(u)", (next_id[0],)))
    else:
        invocation.return_value(None)


def on_bus(conn, _name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    conn.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)


def on_name(_conn, _name):
    print("ready", flush=True)


def on_lost(_conn, _name):
    print("could not own org.freedesktop.Notifications", file=sys.stderr, flush=True)
    loop.quit()


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
