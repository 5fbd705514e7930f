"""The checks' one client on the session's buses, run as the session's user with Debian's python3
(GLib's D-Bus through PyGObject). It stays connected for the whole session, because what mutter
hands a client lasts only while that client is on the bus: a remote-desktop session (the checks'
keyboard and pointer) and idle watches.

One request a line on standard input, one answer a line on standard output, both JSON:
  {"call": [bus, destination, path, interface, method, signature or null, [arguments]]}
      -> {"value": [the reply's values]} or {"error": "..."}
      an argument {"variant": [signature, value]} is passed as a variant; "timeout" in the
      request, in seconds, in place of the default
  {"subscribe": [bus, sender, interface, member]} -> {"value": []}
  {"signals": true} -> {"value": [[interface, member, path, [arguments]], ...]}, those received
      since the last such request
bus is "session" or "system".
"""

import json
import sys

from gi.repository import Gio, GLib

_BUSES = {"session": Gio.BusType.SESSION, "system": Gio.BusType.SYSTEM}
_CALL_TIMEOUT_MS = 60000  # a slow machine is slow, not failing

received = []
# Held for the client's life: GLib closes a bus connection that nothing refers to any more, and
# mutter ends what it gave the client with it.
connections = {}


def bus(name):
    if name not in connections:
        connections[name] = Gio.bus_get_sync(_BUSES[name], None)
    return connections[name]


def variant_args(value):
    if isinstance(value, dict) and set(value) == {"variant"}:
        signature, inner = value["variant"]
        return GLib.Variant(signature, variant_args(inner))
    if isinstance(value, list):
        return [variant_args(v) for v in value]
    return value


def jsonable(value):
    if isinstance(value, (list, tuple)):
        return [jsonable(v) for v in value]
    if isinstance(value, dict):
        return {str(k): jsonable(v) for k, v in value.items()}
    if isinstance(value, bytes):
        return value.decode(errors="replace")
    return value


def on_signal(connection, sender, path, interface, member, parameters):
    del connection, sender
    received.append([interface, member, path, jsonable(parameters.unpack())])


def handle(request):
    if "call" in request:
        which, destination, path, interface, method, signature, args = request["call"]
        parameters = GLib.Variant(signature, tuple(variant_args(args))) if signature else None
        timeout = int(request["timeout"] * 1000) if "timeout" in request else _CALL_TIMEOUT_MS
        reply = bus(which).call_sync(destination, path, interface, method, parameters, None,
                                     Gio.DBusCallFlags.NONE, timeout, None)
        return jsonable(reply.unpack()) if reply is not None else []
    if "subscribe" in request:
        which, sender, interface, member = request["subscribe"]
        bus(which).signal_subscribe(sender, interface, member, None, None,
                                    Gio.DBusSignalFlags.NONE, on_signal)
        return []
    if "signals" in request:
        # Whatever has arrived is dispatched first.
        while GLib.MainContext.default().iteration(False):
            pass
        taken = list(received)
        received.clear()
        return taken
    raise ValueError("unknown request %r" % request)


def on_line(channel, condition):
    del condition
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    try:
        answer = {"value": handle(json.loads(line))}
    except (GLib.Error, ValueError, TypeError, KeyError) as error:
        answer = {"error": str(error)}
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()
    return True


loop = GLib.MainLoop()
stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                  on_line)
loop.run()
