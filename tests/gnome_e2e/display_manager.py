"""A python-dbusmock template standing in for the display manager on the system bus, as far as
GNOME Shell asks for it: the shell offers its lock screen (and with it org.gnome.ScreenSaver) only
when a display manager of a recent version is there to unlock through, and registers its session
with it.
"""

import dbus

BUS_NAME = "org.gnome.DisplayManager"
MAIN_OBJ = "/org/gnome/DisplayManager/Manager"
MAIN_IFACE = "org.gnome.DisplayManager.Manager"
SYSTEM_BUS = True


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        "Version": parameters.get("Version", "43.0"),
    }, signature="sv"))
    mock.AddMethods(MAIN_IFACE, [("RegisterSession", "a{sv}", "", "")])
