#!/usr/bin/python3
# A fake org.kde.StatusNotifierWatcher for the tests: when an item registers, writes its
# properties and the labels of its menu as one JSON line to LOG, then clicks every labelled
# menu item in order.
#   fake_snw.py LOG
import json, sys

import dbus, dbus.mainloop.glib, dbus.service
from gi.repository import GLib

LOG = sys.argv[1]
W = "org.kde.StatusNotifierWatcher"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.bus = bus
        self.items = []
        dbus.service.Object.__init__(self, dbus.service.BusName(W, bus, do_not_queue=True),
                                     "/StatusNotifierWatcher")

    @dbus.service.method(W, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.items.append((name, path))
        self.StatusNotifierItemRegistered(name + path)
        GLib.timeout_add(300, self.inspect, name, path)

    @dbus.service.method(W, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(W, signature="s")
    def StatusNotifierItemRegistered(self, s):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return self.GetAll(iface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return {"IsStatusNotifierHostRegistered": dbus.Boolean(True), "ProtocolVersion": dbus.Int32(0),
                "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items], signature="s")}

    def inspect(self, name, path):
        item = self.bus.get_object(name, path)
        props = item.GetAll("org.kde.StatusNotifierItem", dbus_interface=dbus.PROPERTIES_IFACE)
        menu = self.bus.get_object(name, props["Menu"])
        _, layout = menu.GetLayout(0, -1, ["label", "type"], dbus_interface="com.canonical.dbusmenu")
        items = [(int(c[0]), str(c[1].get("label", ""))) for c in layout[2]]
        record = {k: str(props.get(k, "")) for k in ("Id", "Title", "Status", "IconName", "IconThemePath")}
        record["menu"] = [label for _, label in items]
        with open(LOG, "a") as f:
            f.write(json.dumps(record) + "\n")
        for item_id, label in items:
            if label:
                menu.Event(item_id, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                           dbus_interface="com.canonical.dbusmenu")
        return False


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
Watcher(dbus.SessionBus())
GLib.MainLoop().run()
