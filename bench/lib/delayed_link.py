"""A delayed link for the benchmarks: two network namespaces, one for the server and one for the
clients, joined by a virtual Ethernet cable that holds every frame for a while in each direction.

This kernel has no netem, so the delay comes from VDE (Debian's vde-switch and vde-wirefilter):
each namespace has a tap device owned by a vde_switch, and one wirefilter between the two
switches delays the frames. The switches talk over Unix sockets in the file system, which every
namespace sees.

As root the namespaces are made directly; otherwise inside a user namespace of our own (which
needs unprivileged user namespaces and a /dev/net/tun we may open), else through `sudo -n`.
Everything started here is ended by stop(), by process id."""

import os
import shutil
import signal
import subprocess
import time

SERVER_IP = "10.77.0.1"
CLIENT_IP = "10.77.0.2"


class LinkError(RuntimeError):
    pass


def _run(argv, what):
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        output = done.stdout.decode(errors="replace").strip().splitlines()
        raise LinkError(f"{what} failed: {output[-1] if output else 'exit ' + str(done.returncode)}")


class DelayedLink:
    """start() makes the link; server(argv) and client(argv) give the argv that runs a command on
    either side; stop() ends it all."""

    def __init__(self, folder, delay_ms_each_way):
        self.folder = folder
        self.delay = delay_ms_each_way
        self.processes = []  # Popen objects we own, ended in reverse order
        self.mode = None     # "root", "userns" or "sudo"
        self.holders = {}    # side -> pid whose namespaces the side's commands enter

    @staticmethod
    def missing_tools():
        return [tool for tool in ("vde_switch", "wirefilter", "unshare", "nsenter", "ip")
                if shutil.which(tool) is None]

    # The argv prefix that runs a command in a side's namespace, as root of it (for the plumbing)
    # or as ourselves (for what is measured).
    def _enter(self, side, as_user=False):
        pid = self.holders[side]
        if self.mode == "root":
            return ["nsenter", f"--net=/proc/{pid}/ns/net", "--"]
        if self.mode == "userns":
            user = self.holders["user"]
            return ["nsenter", "--preserve-credentials", f"--user=/proc/{user}/ns/user",
                    f"--net=/proc/{pid}/ns/net", "--"]
        prefix = ["sudo", "-n", "nsenter", f"--net=/proc/{pid}/ns/net", "--"]
        if as_user:
            prefix += ["setpriv", f"--reuid={os.getuid()}", f"--regid={os.getgid()}", "--clear-groups", "--"]
        return prefix

    @property
    def runs_as_namespace_root(self):
        """In our own user namespace, commands run as its root (which is us outside)."""
        return self.mode == "userns"

    def server(self, argv):
        return self._enter("server", as_user=True) + list(argv)

    def client(self, argv):
        return self._enter("client", as_user=True) + list(argv)

    def _hold(self, argv):
        """Starts a process that runs until stop(). Its standard input stays open (vde_switch and
        wirefilter end at the end of their console's input); its output goes to a log."""
        log = open(os.path.join(self.folder, f"{len(self.processes)}-{os.path.basename(argv[-1])}.log"), "wb")
        process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        process.log = log.name
        self.processes.append(process)
        return process

    @staticmethod
    def _said(process):
        try:
            with open(process.log, errors="replace") as handle:
                lines = handle.read().strip().splitlines()
            return lines[-1] if lines else f"exit {process.returncode}"
        except OSError:
            return f"exit {process.returncode}"

    def _holder(self, argv):
        """A sleeping process whose namespaces a side uses; its pid once the namespace exists."""
        process = self._hold(argv + ["sleep", "infinity"])
        deadline = time.monotonic() + 5
        own = os.readlink("/proc/self/ns/net")
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise LinkError(f"{' '.join(argv)} failed: {self._said(process)}")
            try:
                # The namespace is made once the command behind unshare runs (the sleep); sudo's
                # namespaces cannot be read from here, its sleep is found by _leaf.
                if self.mode == "sudo" or os.readlink(f"/proc/{process.pid}/ns/net") != own:
                    return self._leaf(process.pid)
            except OSError:
                pass
            time.sleep(0.02)
        raise LinkError(f"{' '.join(argv)} did not make a namespace")

    def _leaf(self, pid):
        """sudo and nsenter fork or exec on the way to the sleep: the pid of the sleep itself."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{pid}/comm") as handle:
                    if handle.read().strip() == "sleep":
                        return pid
                with open(f"/proc/{pid}/task/{pid}/children") as handle:
                    children = handle.read().split()
                if children:
                    pid = int(children[0])
                    continue
            except OSError:
                pass
            time.sleep(0.02)
        raise LinkError("the namespace holder did not start")

    def _choose_mode(self):
        if os.geteuid() == 0:
            return "root"
        why = []
        probe = subprocess.run(["unshare", "-r", "-n", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode != 0:
            why.append("unprivileged user namespaces are not allowed here")
        elif not os.access("/dev/net/tun", os.R_OK | os.W_OK):
            why.append("/dev/net/tun cannot be opened by this user")
        else:
            return "userns"
        if not shutil.which("sudo"):
            why.append("sudo is not installed")
        elif subprocess.run(["sudo", "-n", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            why.append("sudo asks for a password")
        else:
            return "sudo"
        raise LinkError("needs root, and " + "; ".join(why))

    def start(self):
        missing = self.missing_tools()
        if missing:
            raise LinkError("not installed: " + ", ".join(missing) + " (Debian packages vde2, util-linux, iproute2)")
        self.mode = self._choose_mode()
        os.makedirs(self.folder, exist_ok=True)
        if self.mode == "root":
            self.holders["server"] = self._holder(["unshare", "-n"])
            self.holders["client"] = self._holder(["unshare", "-n"])
        elif self.mode == "userns":
            # One user namespace owns both network namespaces: the server's is made with it.
            self.holders["server"] = self.holders["user"] = self._holder(["unshare", "-r", "-n"])
            self.holders["client"] = self._holder(["nsenter", "--preserve-credentials",
                                                   f"--user=/proc/{self.holders['user']}/ns/user", "--",
                                                   "unshare", "-n"])
        else:
            self.holders["server"] = self._holder(["sudo", "-n", "unshare", "-n"])
            self.holders["client"] = self._holder(["sudo", "-n", "unshare", "-n"])
        switches = {}
        for side, tap, address in (("server", "vbtap0", SERVER_IP), ("client", "vbtap1", CLIENT_IP)):
            sock = os.path.join(self.folder, f"switch-{side}")
            self._hold(self._enter(side) + ["vde_switch", "--tap", tap, "--sock", sock])
            self._wait_for(os.path.join(sock, "ctl"), f"vde_switch of the {side} side")
            for argv in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", f"{address}/24", "dev", tap],
                         ["ip", "link", "set", tap, "up"]):
                _run(self._enter(side) + argv, " ".join(argv) + f" ({side} side)")
            switches[side] = sock
        # wirefilter delays each direction by the same time: the round trip gains twice that.
        self._hold(self._enter("server") + ["wirefilter", "--vde-plug",
                                            f"{switches['server']}:{switches['client']}", "-d", str(self.delay)])
        time.sleep(0.3)
        for process in self.processes:
            if process.poll() is not None:
                raise LinkError(f"{' '.join(process.args)} ended at start: {self._said(process)}")

    @staticmethod
    def _wait_for(path, what):
        deadline = time.monotonic() + 5
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise LinkError(f"{what} did not start")
            time.sleep(0.02)

    def round_trip_ms(self, port):
        """The time of a TCP connect from the client side to the server (one round trip), best of 5."""
        probe = ("import socket, time\n"
                 "best = 1e9\n"
                 "for _ in range(5):\n"
                 "    t = time.perf_counter()\n"
                 f"    socket.create_connection(('{SERVER_IP}', {port}), timeout=5).close()\n"
                 "    best = min(best, time.perf_counter() - t)\n"
                 "print(best * 1000)\n")
        done = subprocess.run(self.client(["python3", "-c", probe]), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            return float(done.stdout.decode().strip())
        except ValueError:
            return None

    def stop(self):
        for process in reversed(self.processes):
            if process.stdin:
                process.stdin.close()
            if process.poll() is None:
                try:
                    process.send_signal(signal.SIGTERM)
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
                except PermissionError:
                    pass  # a sudo child: sudo passes our signal on and ends with it
        self.processes = []
