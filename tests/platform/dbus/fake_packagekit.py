#!/usr/bin/python3
# A fake PackageKit daemon for the tests, on the bus it is started on as the system bus
# (DBUS_SYSTEM_BUS_ADDRESS). Writes each call as a JSON line to LOG. Resolve finds the names
# in PACKAGES: available, and among the installed packages only in the mode "installed";
# InstallPackages then, by MODE:
#   refuse     the authorisation is refused (ErrorCode not-authorized, Finished failed)
#   install    downloads in steps (Status download, Percentage 0..100), installs, succeeds
#   hang       downloads a little, starts installing and never finishes
#   installed  the package is installed already
#   statuses:S,S,...  goes through these Status values (PkStatusEnum numbers), then succeeds
#   fake_packagekit.py MODE LOG
import json, sys

import dbus, dbus.mainloop.glib, dbus.service
from gi.repository import GLib

MODE, LOG = sys.argv[1], sys.argv[2]
SERVICE = "org.freedesktop.PackageKit"
TRANSACTION = "org.freedesktop.PackageKit.Transaction"
PROPERTIES = "org.freedesktop.DBus.Properties"
PACKAGES = {"libwebkit2gtk-4.1-0": "libwebkit2gtk-4.1-0;2.50.6-1;amd64;debian-stable",
            "webkit2gtk4.1": "webkit2gtk4.1;2.50.6-1.fc41;x86_64;fedora"}
STATUS_DOWNLOAD, STATUS_INSTALL = 8, 9
INFO_INSTALLED, INFO_AVAILABLE = 1, 2
FILTER_INSTALLED = 1 << 2
EXIT_SUCCESS, EXIT_FAILED = 1, 2
ERROR_NOT_AUTHORIZED = 48


def log(**record):
    with open(LOG, "a") as f:
        f.write(json.dumps(record) + "\n")


class Transaction(dbus.service.Object):
    def __init__(self, bus, path):
        dbus.service.Object.__init__(self, bus, path)
        self.path = path

    def changed(self, **values):
        self.PropertiesChanged(TRANSACTION, {k: dbus.UInt32(v) for k, v in values.items()}, [])

    @dbus.service.method(TRANSACTION, in_signature="as", out_signature="")
    def SetHints(self, hints):
        log(call="SetHints", path=self.path, hints=[str(h) for h in hints])

    @dbus.service.method(TRANSACTION, in_signature="tas", out_signature="")
    def Resolve(self, filters, names):
        log(call="Resolve", path=self.path, filters=int(filters), names=[str(n) for n in names])
        installed_only = int(filters) & FILTER_INSTALLED
        def reply():
            for n in names:
                if str(n) not in PACKAGES:
                    continue
                if MODE == "installed":
                    self.Package(INFO_INSTALLED, PACKAGES[str(n)], "Web content engine for GTK")
                elif not installed_only:
                    self.Package(INFO_AVAILABLE, PACKAGES[str(n)], "Web content engine for GTK")
            self.Finished(EXIT_SUCCESS, 10)
            return False
        GLib.timeout_add(50, reply)

    @dbus.service.method(TRANSACTION, in_signature="tas", out_signature="")
    def InstallPackages(self, flags, ids):
        log(call="InstallPackages", path=self.path, flags=int(flags), ids=[str(i) for i in ids])
        if MODE == "refuse":
            def refuse():
                self.ErrorCode(ERROR_NOT_AUTHORIZED, "Failed to obtain authentication.")
                self.Finished(EXIT_FAILED, 5)
                return False
            GLib.timeout_add(200, refuse)
            return
        if MODE.startswith("statuses:"):
            statuses = [int(s) for s in MODE.split(":", 1)[1].split(",")]
            def status_step():
                if statuses:
                    self.changed(Status=statuses.pop(0), Percentage=10)
                    return True
                self.Finished(EXIT_SUCCESS, 100)
                return False
            GLib.timeout_add(100, status_step)
            return
        steps = [0, 20, 45, 70, 100] if MODE == "install" else [0, 30]
        def step():
            if steps:
                self.changed(Status=STATUS_DOWNLOAD, Percentage=steps.pop(0))
                return True
            self.changed(Status=STATUS_INSTALL, Percentage=101)
            if MODE == "install":
                GLib.timeout_add(2000, lambda: (self.Finished(EXIT_SUCCESS, 1500), False)[1])
            return False
        GLib.timeout_add(150, step)

    @dbus.service.signal(TRANSACTION, signature="uss")
    def Package(self, info, package_id, summary):
        pass

    @dbus.service.signal(TRANSACTION, signature="us")
    def ErrorCode(self, code, details):
        pass

    @dbus.service.signal(TRANSACTION, signature="uu")
    def Finished(self, exit, runtime):
        pass

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Daemon(dbus.service.Object):
    def __init__(self, bus):
        self.bus = bus
        self.count = 0
        self.transactions = []
        dbus.service.Object.__init__(self, dbus.service.BusName(SERVICE, bus, do_not_queue=True),
                                     "/org/freedesktop/PackageKit")

    @dbus.service.method(SERVICE, in_signature="", out_signature="o")
    def CreateTransaction(self):
        self.count += 1
        path = "/%d_fake" % self.count
        self.transactions.append(Transaction(self.bus, path))
        log(call="CreateTransaction", path=path)
        return dbus.ObjectPath(path)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
Daemon(dbus.SystemBus())
log(call="ready")
GLib.MainLoop().run()
