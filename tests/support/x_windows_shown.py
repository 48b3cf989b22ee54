#!/usr/bin/env python3
"""The windows of one program that show on their own, without a window
manager's frame (menus, tooltips, tray balloons), told as they come: one line
each time one is mapped, and each time a mapped one takes another title, read
from the X event stream, so that a window that shows for a moment is seen on a
busy machine too. Each line is the window's id (in decimal, as xdotool prints
it), its kind and its title, separated by tabs:

    12582919	tooltip	http://127.0.0.1:4711/ is failing: 503 Service Unavailable

The kind is "tooltip" for a tooltip or a balloon (_NET_WM_WINDOW_TYPE_TOOLTIP),
"popup" for any other window that the window manager leaves alone (a menu),
and else the window's first _NET_WM_WINDOW_TYPE in lower case without its
prefix (normal, dialog...). Windows already shown when it starts are not told.
Its first line is "watching", written once it listens.

    x_windows_shown.py PID
"""
import sys

from Xlib import X, Xatom, display, error


class Watcher:
    def __init__(self, pid):
        self.pid = pid
        self.display = display.Display()
        self.root = self.display.screen().root
        self.atom = self.display.intern_atom
        self.names = {self.atom("_NET_WM_NAME"), Xatom.WM_NAME}
        self.mapped = {}  # window id -> whether it is override-redirect
        self.told = {}  # window id -> title last told
        # A window can go away at any time: what is asked about it then fails,
        # and the window is no longer of interest.
        self.ignore = error.CatchError()

    def prop(self, window, name, kind=X.AnyPropertyType):
        reply = window.get_full_property(name, kind)
        return reply.value if reply else None

    def title(self, window):
        value = self.prop(window, self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
        if value is None:
            value = self.prop(window, Xatom.WM_NAME) or b""
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)

    def kind(self, window, override):
        types = self.prop(window, self.atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM)
        if types is not None and self.atom("_NET_WM_WINDOW_TYPE_TOOLTIP") in types:
            return "tooltip"
        if override:
            return "popup"
        if not types:
            return "-"
        return self.display.get_atom_name(types[0]).removeprefix("_NET_WM_WINDOW_TYPE_").lower()

    def ours(self, window):
        pids = self.prop(window, self.atom("_NET_WM_PID"), Xatom.CARDINAL)
        return bool(pids) and pids[0] == self.pid

    def tell(self, window, always):
        try:
            if not self.ours(window):
                return
            title = self.title(window)
            if not always and self.told.get(window.id) == title:
                return
            print("%d\t%s\t%s" % (window.id, self.kind(window, self.mapped[window.id]), title), flush=True)
            self.told[window.id] = title
        except (error.BadWindow, error.BadDrawable):
            self.mapped.pop(window.id, None)

    def run(self):
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        # The title is read when the map is seen; one that changes after that
        # comes as a property change of the window, watched from its creation.
        for child in self.root.query_tree().children:
            child.change_attributes(event_mask=X.PropertyChangeMask, onerror=self.ignore)
        self.display.sync()
        print("watching", flush=True)
        while True:
            event = self.display.next_event()
            if event.type == X.CreateNotify:
                event.window.change_attributes(event_mask=X.PropertyChangeMask, onerror=self.ignore)
            elif event.type == X.MapNotify:
                self.mapped[event.window.id] = bool(event.override)
                self.tell(event.window, always=True)
            elif event.type == X.UnmapNotify:
                self.mapped.pop(event.window.id, None)
            elif event.type == X.DestroyNotify:
                self.mapped.pop(event.window.id, None)
                self.told.pop(event.window.id, None)
            elif event.type == X.PropertyNotify and event.atom in self.names and event.window.id in self.mapped:
                self.tell(event.window, always=False)


if __name__ == "__main__":
    Watcher(int(sys.argv[1])).run()
