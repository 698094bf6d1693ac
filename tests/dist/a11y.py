"""Reads a running program's windows as a screen reader does (AT-SPI over D-Bus).

    a11y.py start                     starts the desktop's accessibility bus
                                      (org.a11y.Bus on the session bus of
                                      DBUS_SESSION_BUS_ADDRESS) and prints its address
    a11y.py controls TITLE [SECONDS]  waits for a window titled TITLE and prints the
                                      controls it shows, one a line:
                                      role TAB name TAB x TAB y TAB width TAB height
                                      (screen coordinates)

Run with /usr/bin/python3 (python3-dbus). Exit status 1 when nothing came in time.
"""
import sys
import time

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
ROOT = "/org/a11y/atspi/accessible/root"
TIMEOUT = 2  # seconds
CONTROLS = ("push button", "check box", "radio button", "button menu", "toggle button", "tree item", "list item")


def a11y_bus_address():
    session = dbus.SessionBus()
    # Asking for the address starts the bus when nothing has yet.
    return str(session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus"))


class Node:
    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path
        self.obj = bus.get_object(name, path, introspect=False)

    # A program answers on its user-interface thread: a short time-out keeps a
    # busy one from holding the reader for D-Bus's default 25 s.
    def text(self):
        return str(self.obj.Get(ACCESSIBLE, "Name", dbus_interface=dbus.PROPERTIES_IFACE, timeout=TIMEOUT))

    def role(self):
        return str(self.obj.GetRoleName(dbus_interface=ACCESSIBLE, timeout=TIMEOUT))

    def children(self):
        return [Node(self.bus, str(n), str(p))
                for n, p in self.obj.GetChildren(dbus_interface=ACCESSIBLE, timeout=TIMEOUT)]

    def extents(self):
        # 0: screen coordinates
        return [int(v) for v in self.obj.GetExtents(dbus.UInt32(0), dbus_interface=COMPONENT, timeout=TIMEOUT)]

    def walk(self, depth=0):
        yield self
        if depth < 12:
            for c in self.children():
                yield from c.walk(depth + 1)


def window_titled(bus, title):
    """The first top-level window titled `title` of the applications the registry knows."""
    desktop = Node(bus, "org.a11y.atspi.Registry", ROOT)
    for app in desktop.children():
        try:
            for window in app.children():
                if window.text() == title:
                    return window
        except dbus.DBusException:
            continue  # an application that went away or does not answer
    return None


def controls(window):
    found = []
    for n in window.walk():
        role = n.role()
        if role in CONTROLS:
            found.append((role, n.text(), n.extents()))
    return found


def main():
    if sys.argv[1:2] == ["start"]:
        print(a11y_bus_address())
        return 0
    if len(sys.argv) >= 3 and sys.argv[1] == "controls":
        title = sys.argv[2]
        deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) > 3 else 30)
        bus = dbus.bus.BusConnection(a11y_bus_address())
        while time.monotonic() < deadline:
            try:
                window = window_titled(bus, title)
                found = controls(window) if window else None
            except dbus.DBusException:
                found = None  # the registry not there yet, or a window that went away
            if found:
                for role, text, (x, y, w, h) in found:
                    print("%s\t%s\t%d\t%d\t%d\t%d" % (role, text, x, y, w, h))
                return 0
            time.sleep(0.2)
        print("a11y.py: no window titled %r" % title, file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
