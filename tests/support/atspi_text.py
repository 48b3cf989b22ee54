#!/usr/bin/env python3
"""What a screen reader finds in one window of a program, read over the
accessibility bus (AT-SPI): one line per object, its role and name
("label: 60.00 % of 5 visits"), in the order a reader walks them.

    atspi_text.py PID TITLE

Exits 1, with the reason on standard error, when the program has no window of
that title there, or when an object went away while it was read (a window that
fills itself anew): the caller reads again.
"""
import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"


def main(pid, title):
    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(address)
    driver = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")

    def children(name, path):
        return bus.get_object(name, path).GetChildren(dbus_interface=ACCESSIBLE)

    def name_of(name, path):
        return str(bus.get_object(name, path).Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES))

    def lines(name, path):
        obj = bus.get_object(name, path)
        yield "%s: %s" % (obj.GetRoleName(dbus_interface=ACCESSIBLE), name_of(name, path))
        for child in children(name, path):
            yield from lines(*child)

    registry = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    for app in children(*registry):
        if driver.GetConnectionUnixProcessID(app[0], dbus_interface="org.freedesktop.DBus") != pid:
            continue
        for window in children(*app):
            if name_of(*window) == title:
                print("\n".join(lines(*window)))
                return 0
    print("no window %r of process %d on the accessibility bus" % (title, pid), file=sys.stderr)
    return 1


if __name__ == "__main__":
    try:
        sys.exit(main(int(sys.argv[1]), sys.argv[2]))
    except dbus.DBusException as error:
        print(error, file=sys.stderr)
        sys.exit(1)
