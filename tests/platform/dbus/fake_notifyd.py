#!/usr/bin/python3
# A fake org.freedesktop.Notifications server for the tests: writes each notification it gets
# as a JSON line to LOG, then clicks it ("click": its "default" action when it has one, then
# dismissed) or lets it expire ("expire": closed with reason 1).
#   fake_notifyd.py MODE LOG
import json, sys

import dbus, dbus.mainloop.glib, dbus.service
from gi.repository import GLib

MODE, LOG = sys.argv[1], sys.argv[2]
IFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus):
        self.next_id = 1
        dbus.service.Object.__init__(self, dbus.service.BusName(IFACE, bus, do_not_queue=True),
                                     "/org/freedesktop/Notifications")

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup"]

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake-notifyd", "test", "1.0", "1.2")

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        nid = int(replaces_id) or self.next_id
        self.next_id += 1
        record = dict(id=nid, replaces=int(replaces_id), app=str(app_name), icon=str(app_icon),
                      summary=str(summary), body=str(body), actions=[str(a) for a in actions])
        with open(LOG, "a") as f:
            f.write(json.dumps(record) + "\n")
        if MODE == "click":
            GLib.timeout_add(100, self.click, nid, "default" in record["actions"])
        else:
            GLib.timeout_add(100, self.expire, nid)
        return nid

    def click(self, nid, has_action):
        if has_action:
            self.ActionInvoked(nid, "default")
        self.NotificationClosed(nid, 2)
        return False

    def expire(self, nid):
        self.NotificationClosed(nid, 1)
        return False

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, 3)

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, action_key):
        pass


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
Server(dbus.SessionBus())
GLib.MainLoop().run()
