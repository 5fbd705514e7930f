"""A python-dbusmock template standing in for GNOME's session manager on the session bus: the
inhibitors that a video player takes, as mutter and the shell read them.

Inhibit and Uninhibit keep a table of cookies; InhibitedActions is the union of their flags,
announced by PropertiesChanged with its value (mutter's idle monitor pauses its watches while the
idle flag is in it). As the real session manager does, an inhibitor goes when the client that took
it leaves the bus. Setenv is taken and ignored: the compositor hands the session its
WAYLAND_DISPLAY that way.
"""

import dbus

BUS_NAME = "org.gnome.SessionManager"
MAIN_OBJ = "/org/gnome/SessionManager"
MAIN_IFACE = "org.gnome.SessionManager"
SYSTEM_BUS = False

_INHIBITORS = {}  # cookie: (flags, the watch on the client that holds it)


def load(mock, parameters):
    del parameters  # none
    mock.next_cookie = 1
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        "InhibitedActions": dbus.UInt32(0),
        "SessionIsActive": True,
    }, signature="sv"))
    mock.AddMethods(MAIN_IFACE, [
        ("Setenv", "ss", "", ""),
        ("IsInhibited", "u", "b",
         "ret = bool(self.Get('%s', 'InhibitedActions') & args[0])" % MAIN_IFACE),
    ])


def _sync(mock):
    actions = 0
    for flags, _ in _INHIBITORS.values():
        actions |= flags
    if mock.Get(MAIN_IFACE, "InhibitedActions") != actions:
        mock.UpdateProperties(MAIN_IFACE, {"InhibitedActions": dbus.UInt32(actions)})


def _drop(mock, cookie):
    held = _INHIBITORS.pop(cookie, None)
    if held is not None:
        if held[1] is not None:
            held[1].cancel()
        _sync(mock)
        mock.EmitSignal(MAIN_IFACE, "InhibitorRemoved", "o", [_path(cookie)])


def _path(cookie):
    return dbus.ObjectPath("%s/Inhibitor%d" % (MAIN_OBJ, cookie))


@dbus.service.method(MAIN_IFACE, in_signature="susu", out_signature="u", sender_keyword="sender")
def Inhibit(self, app_id, toplevel_xid, reason, flags, sender=None):
    del app_id, toplevel_xid, reason
    cookie = self.next_cookie
    self.next_cookie += 1
    watch = None
    if sender:
        # The inhibitor lasts while its client stays on the bus.
        def owner_changed(owner):
            if not owner:
                _drop(self, cookie)
        watch = self.connection.watch_name_owner(sender, owner_changed)
    _INHIBITORS[cookie] = (int(flags), watch)
    _sync(self)
    self.EmitSignal(MAIN_IFACE, "InhibitorAdded", "o", [_path(cookie)])
    return dbus.UInt32(cookie)


@dbus.service.method(MAIN_IFACE, in_signature="u", out_signature="")
def Uninhibit(self, cookie):
    if int(cookie) not in _INHIBITORS:
        raise dbus.exceptions.DBusException("no inhibitor %d" % cookie,
                                            name="org.gnome.SessionManager.NotInhibited")
    _drop(self, int(cookie))
