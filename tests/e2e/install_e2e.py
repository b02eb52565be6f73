#!/usr/bin/env python3
"""The life of an install, end to end, in a throwaway home: the launcher as downloaded shows the
install panel, the player confirms a folder, the launcher copies itself there and restarts from
the copy, which registers the install, puts its entries on the desktop and in the menu, and
installs the game. Then the uninstaller (its questions answered on a terminal, as without a
display) refuses while the launcher runs; the launcher left in the downloads folder, asked to
uninstall (once with the arguments of the old temp-copy switch naming the install), removes
nothing there or anywhere; and once the installed launcher is closed its uninstaller removes the
game, the entries, the record and the launcher's data, keeping a file the player made.

Run by tests/e2e/install_e2e.sh, which stages the site, the home, the display and the bus, and
starts the downloaded launcher with WebKit's remote inspector on --inspector-port.
"""

import argparse
import configparser
import os
import pty
import select
import signal
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "atrest"))

import inspector  # noqa: E402
from launcher_run import Failure, LauncherRun, add_launcher_arguments, run_to_end  # noqa: E402

LAUNCHER = "VarnokAutopatcher.exe"


def published_game_bytes(tree):
    """The larger of the size sums of the full-install list and of the current version's list."""
    latest = dict(line.split("=", 1) for line in open(os.path.join(tree, "latest.txt")).read().split() if "=" in line)

    def total(folder):
        path = os.path.join(tree, folder, "checksums.txt")
        if not os.path.exists(path):
            return 0
        return sum(int(line.split("\t")[1]) for line in open(path) if line.count("\t") >= 4)

    base = latest.get("base_version", "0")
    return max(total(latest["game_version"]), total(os.path.join("base", base)) if base != "0" else 0)


def install_key(folder):
    """The record's name: FNV-1a of the folder's UTF-16 code units, as they are."""
    units = folder.encode("utf-16-le")
    value = 0x811C9DC5
    for i in range(0, len(units), 2):
        unit = units[i] | units[i + 1] << 8
        value = ((value ^ unit) * 16777619) & 0xFFFFFFFF
    return "Varnok_%08X" % value


def processes_of(path):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry).split(" (deleted)")[0] == path:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    return entry


class Run(LauncherRun):
    label = "install-e2e"

    def __init__(self, options):
        super().__init__(options)
        self.install = options.install
        # The install folder as the launcher sees it (the same path unless it runs in a chroot).
        self.page_install = options.install
        self.home = os.environ["HOME"]
        self.data_dir = os.path.join(os.environ["XDG_DATA_HOME"], "VarnokLauncher")
        self.installed_launcher = os.path.join(self.install, LAUNCHER)

    def page(self, expression):
        return inspector.evaluate(self.options.inspector_port, expression)

    def page_says(self, expression):
        try:
            return self.page(expression) is True
        except Exception:   # the page is loading, or the launcher restarting
            return False

    def inspectable_copy(self):
        """Both launchers take the inspector's port from the same environment, and the copy starts
        while the downloaded one is still ending (later on a busy machine): when the port was still
        taken, the copy's page cannot be asked. It is then started again from the install folder,
        as a player would, with the port free."""
        deadline = time.monotonic() + 60
        while not self.page_says("true"):
            with open(self.options.launcher_log, errors="replace") as log:
                lost = "Failed to start remote inspector HTTP server" in log.read()
            if lost:
                self.say("the copy found the inspector's port still taken by the downloaded launcher; "
                         "it is started again")
                os.kill(self.options.launcher_pid, signal.SIGTERM)
                self.wait_quiet("the copy to close", lambda: not processes_of(self.installed_launcher), 20)
                with open(self.options.launcher_log, "ab") as log:
                    self.copy = subprocess.Popen(self.copy_command(), stdout=log, stderr=log, cwd=self.install)
                self.options.launcher_pid = self.copy.pid
                self.wait("the copy's page", lambda: self.page_says("true"), 60)
                return
            if time.monotonic() > deadline:
                raise Failure("the copy's page cannot be asked through the inspector")
            time.sleep(0.5)

    def copy_command(self):
        """How the player starts the installed launcher again."""
        return [self.installed_launcher]

    def wait_quiet(self, what, condition, timeout):
        """wait() without a launcher to watch: between two launchers."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise Failure("no %s after %d s" % (what, timeout))
            time.sleep(0.25)

    def uninstall(self, answer, launcher=None, arguments=("-uninstall",)):
        """The installed launcher (or `launcher`) with -uninstall on a terminal and no display;
        `answer` is typed at the question. Returns (exit code, what the terminal showed)."""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        main, side = pty.openpty()
        child = subprocess.Popen([launcher or self.installed_launcher, *arguments], stdin=side, stdout=side,
                                 stderr=side, env=env, start_new_session=True)
        os.close(side)
        shown = b""
        answered = False
        deadline = time.monotonic() + 60
        while child.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([main], [], [], 0.2)
            if ready:
                try:
                    shown += os.read(main, 4096)
                except OSError:
                    break
            if not answered and b"[y/N]" in shown:
                os.write(main, answer.encode() + b"\n")
                answered = True
            elif answered and shown.rstrip().endswith(b"]"):
                os.write(main, b"\n")   # a box waiting for Enter
        try:
            child.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            child.kill()
            raise Failure("the uninstaller did not end; it showed: %r" % shown.decode(errors="replace"))
        try:
            while True:
                ready, _, _ = select.select([main], [], [], 0.1)
                if not ready:
                    break
                chunk = os.read(main, 4096)
                if not chunk:
                    break
                shown += chunk
        except OSError:
            pass
        os.close(main)
        return child.returncode, shown.decode(errors="replace").replace("\r\n", "\n")

    def main(self):
        self.show_install_panel()
        self.confirm_install()
        self.check_entries()
        self.check_record()
        version_file = self.wait_game_installed()

        code, shown = self.uninstall("y")
        if code != 1 or "still open" not in shown:
            raise Failure("uninstalling while the launcher runs gave %d: %r" % (code, shown))
        if not os.path.isfile(version_file):
            raise Failure("the refused uninstall removed files")
        self.say("with the launcher open the uninstaller only asks to close it")

        os.kill(self.options.launcher_pid, signal.SIGTERM)
        self.wait_quiet("the launcher to close", lambda: not processes_of(self.installed_launcher), 20)
        mine = os.path.join(self.install, "screenshot", "mine.png")
        os.makedirs(os.path.dirname(mine), exist_ok=True)
        with open(mine, "wb") as f:
            f.write(b"a picture the player took")

        self.downloaded_launcher_removes_nothing(version_file)

        code, shown = self.uninstall("n")
        if code != 0 or not os.path.isfile(version_file):
            raise Failure("answering No gave %d and removed files: %r" % (code, shown))
        code, shown = self.uninstall("y")
        if code != 0 or "was removed" not in shown or self.install not in shown:
            raise Failure("the uninstall gave %d: %r" % (code, shown))
        self.say("uninstalled: %s" % " / ".join(line for line in shown.splitlines() if line.strip())[:300])

        left = sorted(os.path.relpath(os.path.join(d, f), self.install)
                      for d, _, files in os.walk(self.install) for f in files)
        if left != ["screenshot/mine.png"]:
            raise Failure("the install folder still holds %s" % left)
        for gone in (os.path.join(self.home, "Desktop", "Varnok.desktop"),
                     os.path.join(os.environ["XDG_DATA_HOME"], "applications", "Varnok.desktop"),
                     self.data_dir):
            if os.path.exists(gone):
                raise Failure("%s is still there" % gone)
        self.say("the game, the launcher, the entries, the record and the data folder are gone; "
                 "the player's own file stays")

    def downloaded_launcher_removes_nothing(self, version_file):
        """The downloads folder holds files of the game's names that are the player's, and a stray
        file list naming them: the launcher there is no install and removes nothing, also when
        given the folder and launcher of the install as the old temp copy's switch took them."""
        downloads = os.path.dirname(self.options.downloaded)
        mine = {name: "the player's %s" % name for name in ("kaldor.ini", "notes.txt")}
        mine["unins.ini"] = "notes.txt\nkaldor.ini\n"
        for name, text in mine.items():
            with open(os.path.join(downloads, name), "w") as f:
                f.write(text)
        record = os.path.join(self.data_dir, "installs", install_key(self.install) + ".ini")
        for arguments in (("-uninstall",), ("-uninstall-from", self.install, self.installed_launcher, "en")):
            code, shown = self.uninstall("y", launcher=self.options.downloaded, arguments=arguments)
            if code != 1 or "not installed in this folder" not in shown or "[y/N]" in shown:
                raise Failure("%s from the downloads folder gave %d: %r" % (arguments[0], code, shown))
            for name, text in mine.items():
                if open(os.path.join(downloads, name)).read() != text:
                    raise Failure("%s from the downloads folder touched %s" % (arguments[0], name))
            for kept in (self.options.downloaded, version_file, self.installed_launcher, record,
                         os.path.join(self.data_dir, "settings.ini")):
                if not os.path.exists(kept):
                    raise Failure("%s from the downloads folder removed %s" % (arguments[0], kept))
        for name in mine:
            os.unlink(os.path.join(downloads, name))
        self.say("the launcher in the downloads folder is no install: it removes nothing, there or elsewhere")

    def show_install_panel(self):
        """The launcher as downloaded shows the install panel, proposing the default folder."""
        self.say("the downloaded launcher shows the install panel")
        self.wait("the install panel", lambda: self.page_says("S.state === 'install' && S.installPath !== ''"), 60)
        proposed = self.page("S.installPath")
        if proposed != self.page_install:
            raise Failure("the panel proposes %r, not %r" % (proposed, self.page_install))
        # The panel names what the site's game takes, from its signed lists.
        need = published_game_bytes(self.options.tree)
        self.wait("the game's size on the panel", lambda: self.page("S.installNeedBytes") == need, 20)
        if not self.page("S.installFreeBytes > 0"):
            raise Failure("the panel's free space is wrong")

    def confirm_install(self):
        """The player confirms; the launcher copies itself into the folder and hands over to the
        copy, which is the launcher watched from then on."""
        self.say("the player confirms %s" % self.page_install)
        # One attempt at a time: the launcher ends as it hands over, maybe before its answer comes
        # back, and a repeated evaluation would reach the copy, which takes the same inspector port.
        # The inspector now and then drops a fresh connection, so the click is sent again while
        # nothing was copied.
        for _ in range(5):
            if processes_of(self.installed_launcher):
                break
            try:
                inspector.evaluate(self.options.inspector_port,
                                   "document.getElementById('playBtn').click(); true", attempts=1)
            except (inspector.InspectorError, OSError) as error:
                if str(error).startswith("the page threw") and not processes_of(self.installed_launcher):
                    raise
            deadline = time.monotonic() + 5
            while not processes_of(self.installed_launcher) and time.monotonic() < deadline:
                time.sleep(0.1)
        self.wait_quiet("the launcher copied into the install folder", lambda: processes_of(self.installed_launcher), 30)
        first = self.options.launcher_pid
        self.wait_quiet("the downloaded launcher to end", lambda: not processes_of(self.options.downloaded), 15)
        try:
            os.waitpid(first, 0)
        except ChildProcessError:
            pass
        copies = processes_of(self.installed_launcher)
        if not copies:
            raise Failure("the launcher in the install folder ended as soon as it started; see %s"
                          % self.options.launcher_log)
        self.options.launcher_pid = copies[0]
        self.say("the copy runs from the install folder (pid %d)" % self.options.launcher_pid)
        self.inspectable_copy()

        with open(self.options.downloaded, "rb") as a, open(self.installed_launcher, "rb") as b:
            if a.read() != b.read():
                raise Failure("the installed launcher differs from the downloaded one")
        if stat.S_IMODE(os.stat(self.installed_launcher).st_mode) != 0o755:
            raise Failure("the installed launcher is not mode 0755")
        if not os.path.isfile(os.path.join(self.install, ".varnok_home")):
            raise Failure("no install marker")

    def wait_game_installed(self):
        """The copy installs the game at the version the site names as the latest; returns the
        installed version file."""
        latest = open(os.path.join(self.options.tree, "latest.txt")).read().split("game_version=")[1].split()[0]
        version_file = os.path.join(self.install, "kaldor.ini")
        self.wait("the game at version %s" % latest,
                  lambda: os.path.isfile(version_file) and latest in open(version_file).read()
                  and self.page_says("S.state === 'ready'"), 120)
        self.say("the copy installed the game at version %s" % latest)
        return version_file

    def check_entries(self):
        menu = os.path.join(os.environ["XDG_DATA_HOME"], "applications", "Varnok.desktop")
        desktop = os.path.join(self.home, "Desktop", "Varnok.desktop")
        self.wait("the menu and desktop entries", lambda: os.path.isfile(menu) and os.path.isfile(desktop), 20)
        for path in (menu, desktop):
            entry = desktop_entry(path)["Desktop Entry"]
            if entry.get("Comment") != "Play Varnok" or self.installed_launcher not in entry.get("Exec", ""):
                raise Failure("%s: Comment %r, Exec %r" % (path, entry.get("Comment"), entry.get("Exec")))
        if not os.stat(desktop).st_mode & stat.S_IXUSR:
            raise Failure("the desktop entry is not executable")
        actions = [s for s in desktop_entry(menu).sections() if s.startswith("Desktop Action")]
        uninstall = [desktop_entry(menu)[s] for s in actions if desktop_entry(menu)[s].get("Name") == "Uninstall Varnok"]
        if not uninstall or "-uninstall" not in uninstall[0].get("Exec", ""):
            raise Failure("the menu entry has no \"Uninstall Varnok\" action")
        result = subprocess.run(["desktop-file-validate", menu], capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure("the menu entry does not validate: %s" % result.stdout + result.stderr)
        self.say("entries on the desktop and in the menu, with the \"Uninstall Varnok\" action")

    def check_record(self):
        record = os.path.join(self.data_dir, "installs", install_key(self.install) + ".ini")
        self.wait("the install record", lambda: os.path.isfile(record), 20)
        values = desktop_entry(record)["Uninstall"]
        expected = {"DisplayName": "Varnok", "Publisher": "Norvane", "InstallLocation": self.install,
                    "UninstallString": '"%s" -uninstall' % self.installed_launcher, "EstimatedSize": "3481600"}
        wrong = {k: values.get(k) for k, v in expected.items() if values.get(k) != v}
        if wrong or len(values.get("InstallDate", "")) != 8:
            raise Failure("the record %s holds %s" % (record, dict(values)))
        self.say("the install is registered as %s" % os.path.basename(record))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--install", required=True)
    parser.add_argument("--downloaded", required=True)
    parser.add_argument("--tree", required=True)
    add_launcher_arguments(parser)
    run_to_end(Run(parser.parse_args()))


if __name__ == "__main__":
    main()
