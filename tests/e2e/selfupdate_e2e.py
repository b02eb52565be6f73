#!/usr/bin/env python3
"""The launcher replaces itself end to end: build 279, started from an install folder, finds build
280 on offer at the stand-in site, downloads it, swaps it in and starts it.

Run by tests/e2e/selfupdate_e2e.sh, which builds both launchers, publishes the sample game with
build 280 on offer, starts the site, a private Xvfb and a session bus, and puts build 279 in
--install. Checked, in order:
  build 279 ends with exit code 0 once build 280 has shown its page, the install's
  VarnokAutopatcher.exe is build 280, byte for byte, running from that name (with
  "-ignoreinstances"), and the set-aside old_launcher.bak is gone; build 280 installs the game
  (it does not offer itself again);
  killed (SIGKILL, through strace's syscall tampering) as it sets the running file aside and as
  it moves the new file in, the launcher leaves build 279 at its name; whatever is there starts
  again and shows its window;
  when the new launcher dies as it starts (killed at its execve), build 279 puts itself back at
  its name and carries on: its window comes back and the name starts build 279 again.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "atrest"))

from launcher_run import Failure  # noqa: E402
import xwin  # noqa: E402

LABEL = "selfupdate-e2e"
START = time.monotonic()


def say(text):
    print("%s: %5.1fs %s" % (LABEL, time.monotonic() - START, text), flush=True)


def wait(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("no %s after %d s" % (what, timeout))
        time.sleep(0.2)


def read(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except OSError:
        return None


class Run:
    def __init__(self, options):
        self.install = os.path.realpath(options.install)
        self.exe = os.path.join(self.install, "VarnokAutopatcher.exe")
        self.old = read(options.old)
        self.new = read(options.new)
        self.old_file = options.old
        self.logs = options.logs
        self.started = []   # what this run started itself
        self.x = xwin.Display()

    def build_at_exe(self):
        data = read(self.exe)
        return 279 if data == self.old else 280 if data == self.new else None

    def launchers(self):
        """Pids of the launchers running from the install folder (whatever name they now have)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                image = os.readlink("/proc/%s/exe" % entry)
            except OSError:
                continue
            if image.startswith(self.install + "/"):
                found.append((int(entry), image))
        return found

    def start(self, name, command):
        log = open(os.path.join(self.logs, name + ".log"), "wb")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, cwd=self.install)
        self.started.append(process)
        return process

    def stop_launchers(self):
        """Ends every launcher of the install (started here, or by a launcher started here)."""
        for pid, _ in self.launchers():
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        try:
            wait("launchers ending", lambda: not self.launchers(), 15)
        except Failure:
            for pid, _ in self.launchers():
                os.kill(pid, signal.SIGKILL)
        for process in self.started:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()

    def put_back_old_build(self):
        for name in os.listdir(self.install):
            if name.startswith("old_launcher") or name == "latest_launcher.download":
                os.unlink(os.path.join(self.install, name))
        spare = self.exe + ".e2e"
        shutil.copyfile(self.old_file, spare)
        os.chmod(spare, 0o755)
        os.replace(spare, self.exe)

    def comes_up(self):
        """A launcher runs from the install's launcher name and shows its window."""
        running = [pid for pid, image in self.launchers() if image == self.exe]
        return running and self.x.find("Varnok", 1280, 800) is not None

    def self_update(self):
        say("starting build 279 from %s" % self.install)
        old = self.start("launcher-279", [self.exe, "-ignoreinstances"])
        wait("build 280 at the launcher's name", lambda: self.build_at_exe() == 280, 90)
        code = old.wait(90)  # once build 280 has shown its page
        if code != 0:
            raise Failure("build 279 ended with %s, not 0" % code)
        say("build 279 handed over and ended with 0")
        running = wait("build 280 running", lambda: [p for p, image in self.launchers() if image == self.exe], 30)
        with open("/proc/%d/cmdline" % running[0], "rb") as handle:
            arguments = handle.read().split(b"\0")
        if b"-ignoreinstances" not in arguments:
            raise Failure("build 280 was started with %r" % arguments)
        say("build 280 runs from %s (pid %d)" % (self.exe, running[0]))
        if os.path.lexists(os.path.join(self.install, "old_launcher.bak")):
            raise Failure("build 279 ended while its set-aside copy was still there")
        say("the set-aside build 279 is gone")
        wait("the game installed by build 280", lambda: read(os.path.join(self.install, "kaldor.ini")) == b"102", 90)
        if self.build_at_exe() != 280 or not [p for p, image in self.launchers() if image == self.exe]:
            raise Failure("build 280 did not keep running at its name")
        say("build 280 installed game version 102 and runs on")
        self.stop_launchers()

    def killed_at(self, step, syscalls, path, expected, ends_with=-signal.SIGKILL):
        self.put_back_old_build()
        say("build 279 killed %s" % step)
        traced = self.start("killed-" + syscalls.split(",")[0],
                            ["strace", "-f", "--seccomp-bpf", "-o", os.path.join(self.logs, "strace.log"),
                             "-e", "trace=" + syscalls, "-e", "inject=%s:signal=KILL" % syscalls, "-P", path,
                             self.exe, "-ignoreinstances"])
        try:
            code = traced.wait(90)
        except subprocess.TimeoutExpired:
            raise Failure("the launcher was not killed %s" % step)
        if code != ends_with:
            raise Failure("the launcher ended with %s, not %s, %s" % (code, ends_with, step))
        build = self.build_at_exe()
        if build != expected or not os.access(self.exe, os.X_OK):
            raise Failure("killed %s, the launcher's name holds %s, not build %d" % (step, build or "nothing", expected))
        self.stop_launchers()
        say("  build %d is at the launcher's name; starting it again" % build)
        self.start("after-" + syscalls.split(",")[0], [self.exe, "-ignoreinstances"])
        wait("a launcher coming up after the kill %s" % step, self.comes_up, 60)
        say("  it comes up")
        self.stop_launchers()

    def main(self):
        if not self.old or not self.new:
            raise Failure("the two launcher builds cannot be read")
        self.self_update()
        download = os.path.join(self.install, "latest_launcher.download")
        self.killed_at("as it sets the running file aside", "link,linkat", self.exe, 279)
        self.killed_at("as it moves the new file in", "rename,renameat,renameat2", download, 279)
        self.new_launcher_dies_at_once()
        say("PASSED")

    def new_launcher_dies_at_once(self):
        """Build 280 killed as it starts: build 279 is put back and carries on."""
        self.put_back_old_build()
        say("build 280 killed as build 279 starts it")
        # The launcher's own start is traced but never tampered with: only the new launcher's.
        trace = os.path.join(self.logs, "strace-execve.log")
        traced = self.start("killed-execve",
                            ["strace", "-f", "--seccomp-bpf", "-o", trace, "-e", "trace=execve",
                             "-e", "inject=execve:signal=KILL", "-P", self.exe, self.exe, "-ignoreinstances"])
        wait("build 279 starting build 280", lambda: b"killed by SIGKILL" in (read(trace) or b""), 90)
        # It runs on from the file it started from, now back at the launcher's name; the kernel
        # still names the image by the name that was replaced ("... (deleted)").
        carries_on = lambda: ([p for p, image in self.launchers() if image.startswith(self.exe)]
                              and self.x.find("Varnok", 1280, 800) is not None)
        wait("build 279 back at the launcher's name and its window", lambda: self.build_at_exe() == 279
             and not [n for n in os.listdir(self.install) if n.startswith("old_launcher")] and carries_on(), 60)
        if traced.poll() is not None:
            raise Failure("build 279 ended with %s instead of carrying on" % traced.returncode)
        say("  build 279 is back at its name, runs on and shows its window")
        self.stop_launchers()
        self.start("after-execve", [self.exe, "-ignoreinstances"])
        wait("build 279 coming up again", self.comes_up, 60)
        say("  it comes up again")
        self.stop_launchers()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--install", required=True)
    parser.add_argument("--old", required=True, help="build 279, as installed")
    parser.add_argument("--new", required=True, help="build 280, as published")
    parser.add_argument("--logs", required=True)
    run = Run(parser.parse_args())
    try:
        run.main()
    except (Failure, OSError) as error:
        say("FAILED: %s" % error)
        run.stop_launchers()
        sys.exit(1)
    run.stop_launchers()


if __name__ == "__main__":
    main()
