#!/usr/bin/env python3
"""PLAY end to end: the launcher installs the sample game, whose client is the Windows stand-in,
PLAY is pressed on its page, the client runs through Wine, and crashes in a session.

Run by tests/e2e/play_e2e.sh, which builds and starts the launcher (with WebKit's remote
inspector on --inspector-port), the stand-in site, a private Xvfb with openbox and a session bus.
Checked, in order:
  the game gets installed at the latest version and the page reaches "ready";
  PLAY (the page's own button, clicked through the inspector) starts the client through Wine,
  in the game folder (its fakeclient.log line);
  the page lists that one client, whose top-level window carries its pid (_NET_WM_PID);
  the launcher window steps aside (unmapped: the tray keeps the launcher);
  the client crashes with an access violation 33 s into its session: the page asks about it
  (crashModal) and the launcher window comes back, having stayed aside until then;
  with "closeOnLaunch" set from the page, PLAY starts a client and the launcher ends, while the
  client keeps running.
"""

import argparse
import ctypes
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "atrest"))

import inspector  # noqa: E402
from launcher_run import Failure, LauncherRun, add_launcher_arguments, run_to_end  # noqa: E402
import xwin  # noqa: E402

# Long enough in a session that the launcher offers the crash question (more than 30 s).
CLIENT_SCRIPT = {"sessionAfterMs": 0, "runMs": 33000, "crash": "segv"}
LAUNCHER_SIZE = (1280, 800)

xwin.X.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, xwin.Window, xwin.Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, xwin.Atom,
    ctypes.POINTER(xwin.Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
XA_CARDINAL = 6


class Run(LauncherRun):
    label = "play-e2e"

    def __init__(self, options):
        super().__init__(options)
        self.x = xwin.Display()
        self.watched = None   # the launcher window, once found: its mapping is told as it changes
        self.watched_state = None
        self.watched_changes = []   # "hidden at 1.4 s", ...

    def on_poll(self):
        self.watch()

    def watch(self):
        if self.watched is None:
            return
        state = self.viewable(self.watched)
        if state != self.watched_state:
            self.watched_state = state
            change = "shown" if state else "hidden"
            self.watched_changes.append("%s at %.1f s" % (change, time.monotonic() - self.start))
            self.say("the launcher window is %s" % change)

    def page(self, expression):
        return inspector.evaluate(self.options.inspector_port, expression)

    # --- X: top-level windows as the window manager holds them (frames one level down) ---------
    def top_windows(self):
        for frame in self.x._children(self.x.root):
            yield frame
            yield from self.x._children(frame)

    def cardinal(self, window, name):
        kind, fmt, count, after = xwin.Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        ok = xwin.X.XGetWindowProperty(self.x.handle, window, self.x.atom(name), 0, 1, 0, XA_CARDINAL,
                                       ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                                       ctypes.byref(after), ctypes.byref(data)) == 0
        value = None
        if ok and data.value and fmt.value == 32 and count.value == 1:
            value = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0]
        if data.value:
            xwin.X.XFree(data)
        return value

    def viewable_window_of(self, pid):
        for window in self.top_windows():
            geometry = self.x.geometry(window)
            if geometry and geometry[4] and self.cardinal(window, "_NET_WM_PID") == pid:
                return window
        return None

    def viewable(self, window):
        geometry = self.x.geometry(window)
        return bool(geometry and geometry[4])

    # --- the steps --------------------------------------------------------------------------
    def installed(self):
        latest = None
        with open(os.path.join(self.options.tree, "latest.txt")) as handle:
            for line in handle:
                if line.startswith("game_version="):
                    latest = line.split("=", 1)[1].strip()
        marker = os.path.join(self.options.install, "kaldor.ini")
        self.wait("game at version %s" % latest, lambda: os.path.isfile(marker) and
                  "".join(c for c in open(marker).read() if c.isdigit()) == latest, 150)
        self.wait("ready page", lambda: self.page("S.state") == "ready", 60)
        self.say("the game is installed at version %s and the page is ready" % latest)

    def launcher_window(self):
        def find():
            for window in self.top_windows():
                geometry = self.x.geometry(window)
                if (geometry and geometry[4] and geometry[2:4] == LAUNCHER_SIZE and
                        self.cardinal(window, "_NET_WM_PID") == self.options.launcher_pid):
                    return window
            return None
        return self.wait("launcher window", find, 30)

    def play(self):
        log = os.path.join(self.options.install, "fakeclient.log")
        with open(os.path.join(self.options.install, "fakeclient.json"), "w") as handle:
            json.dump(CLIENT_SCRIPT, handle)
        self.page("document.getElementById('playBtn').click()")
        self.say("PLAY pressed")
        # The first start through Wine makes the launcher's prefix.
        line = self.wait("fakeclient.log line", lambda: os.path.isfile(log) and open(log).read().strip(), 90)
        records = [json.loads(text) for text in line.splitlines()]
        if len(records) != 1:
            raise Failure("one client start expected, fakeclient.log has %d" % len(records))
        record = records[0]
        install = os.path.realpath(self.options.install)
        if record["cwd"] != install or record["exe"] != os.path.join(install, "Varnok.exe"):
            raise Failure("the client did not start from the game folder: %s" % line)
        self.say("the client started through Wine: %s" % line)

    def listed(self):
        def one_client():
            clients = self.page("S.clientList")
            return clients if isinstance(clients, list) and len(clients) == 1 else None
        clients = self.wait("one client on the page", one_client, 30)
        pid = clients[0].get("pid")
        try:
            comm = open("/proc/%d/comm" % pid).read().strip()
        except (OSError, TypeError):
            raise Failure("the page lists pid %r, which is no running process" % pid)
        if comm != "Varnok.exe" or clients[0].get("hung"):
            raise Failure("the page lists %r (%s)" % (clients[0], comm))
        window = self.wait("client window with _NET_WM_PID %d" % pid, lambda: self.viewable_window_of(pid), 30)
        self.say("the page lists the client %d (state %s), its window is 0x%x" % (pid, self.page("S.state"), window))
        return pid

    def crash(self, launcher_window):
        asked = "document.getElementById('crashModal').classList.contains('open')"
        self.wait("crash question", lambda: self.page(asked), 90)
        self.say("the client crashed and the page asks about it (crashModal)")
        self.wait("launcher window back", lambda: self.viewable(launcher_window), 30)
        self.say("the launcher window is back")

    def close_on_launch(self):
        log = os.path.join(self.options.install, "fakeclient.log")
        starts = len(open(log).read().splitlines())
        with open(os.path.join(self.options.install, "fakeclient.json"), "w") as handle:
            json.dump({"window": False}, handle)  # runs until it is ended
        self.page("Bridge.send('crashResume', {restart: false})")
        self.page("Bridge.send('applySettings', {language: 'en', closeOnLaunch: true, notifyEvents: true})")
        self.wait("ready page", lambda: self.page("S.state") == "ready", 30)
        self.page("document.getElementById('playBtn').click()")
        self.say("PLAY pressed with closeOnLaunch")
        deadline = time.monotonic() + 60
        while self.launcher_alive():
            if time.monotonic() > deadline:
                raise Failure("the launcher still runs after a PLAY with closeOnLaunch")
            time.sleep(0.25)
        self.say("the launcher ended")
        # The client was started before the launcher ended; through Wine it writes its line once
        # its program runs, which may be a moment later.
        deadline = time.monotonic() + 60
        while True:
            lines = open(log).read().splitlines() if os.path.isfile(log) else []
            if len(lines) > starts or time.monotonic() > deadline:
                break
            time.sleep(0.25)
        if len(lines) != starts + 1:
            raise Failure("one more client start expected, fakeclient.log has %d lines" % len(lines))
        client = os.path.join(os.path.realpath(self.options.install), "Varnok.exe")
        pid = None
        deadline = time.monotonic() + 30
        while pid is None and time.monotonic() < deadline:
            for entry in os.listdir("/proc"):
                try:
                    if (entry.isdigit() and open("/proc/%s/comm" % entry).read().strip() == "Varnok.exe" and
                            open("/proc/%s/cmdline" % entry, "rb").read().split(b"\0")[0].decode() == client):
                        pid = int(entry)
                except (OSError, UnicodeDecodeError):
                    pass
            time.sleep(0.25)
        if pid is None:
            raise Failure("no client runs after the launcher ended")
        time.sleep(2)
        if not os.path.exists("/proc/%d" % pid):
            raise Failure("the client %d ended with the launcher" % pid)
        self.say("the client %d keeps running without the launcher" % pid)

    def main(self):
        self.installed()
        window = self.watched = self.launcher_window()
        self.watch()
        self.play()
        pid = self.listed()
        # It steps aside at the launch and stays aside while the client runs.
        try:
            self.wait("launcher window aside", lambda: not self.viewable(window), 10)
        except Failure:
            raise Failure("the launcher window is not aside while the client runs (launcher window %s)" %
                          ", ".join(self.watched_changes))
        self.say("the launcher window is aside while the client runs")
        self.crash(window)
        if os.path.exists("/proc/%d" % pid):
            raise Failure("the crashed client %d is still running" % pid)
        # Aside once at PLAY, back once at the crash: it never came back in between.
        if len(self.watched_changes) != 3:
            raise Failure("the launcher window came and went: %s" % ", ".join(self.watched_changes))
        self.close_on_launch()
        self.say("passed")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--install", required=True, help="the install folder the launcher runs from")
    parser.add_argument("--tree", required=True, help="the published tree (its latest.txt)")
    add_launcher_arguments(parser)
    run_to_end(Run(parser.parse_args()), (inspector.InspectorError,))


if __name__ == "__main__":
    main()
