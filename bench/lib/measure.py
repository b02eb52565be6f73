"""Running one measured command: wall time and peak memory, with its output kept in a log file.

Peak memory is the max RSS of the command and every descendant it waited for, as GNU time reads
it from wait4. time runs in between because Linux carries the forking parent's high-water mark
into its child across exec: measured straight from this Python process, every command would
show the interpreter's own size."""

import os
import subprocess
import time

GNU_TIME = "/usr/bin/time"


class Run:
    def __init__(self, seconds, max_rss_kib, status, log):
        self.seconds = seconds
        self.max_rss_kib = max_rss_kib
        self.status = status
        self.log = log

    @property
    def ok(self):
        return self.status == 0

    @property
    def max_rss_mib(self):
        return self.max_rss_kib / 1024.0


def run_measured(argv, log_path, cwd=None, env=None):
    """Runs argv to its end."""
    rss_path = log_path + ".rss"
    with open(log_path, "ab") as log:
        log.write(("$ " + " ".join(argv) + "\n").encode())
        log.flush()
        start = time.perf_counter()
        done = subprocess.run([GNU_TIME, "-q", "-f", "%M", "-o", rss_path, *argv], stdin=subprocess.DEVNULL,
                              stdout=log, stderr=subprocess.STDOUT, cwd=cwd, env=env)
        seconds = time.perf_counter() - start
        try:
            with open(rss_path) as handle:
                max_rss_kib = int(handle.read().split()[-1])
        except (OSError, ValueError, IndexError):
            max_rss_kib = 0
        log.write(f"[exit {done.returncode}, {seconds:.3f} s, max RSS {max_rss_kib} KiB]\n".encode())
    return Run(seconds, max_rss_kib, done.returncode, log_path)


def best_of(count, make_run, before=None):
    """The fastest of `count` runs (a failed run is returned at once); before() runs untimed."""
    best = None
    for _ in range(count):
        if before:
            before()
        run = make_run()
        if not run.ok:
            return run
        if best is None or run.seconds < best.seconds:
            best = Run(run.seconds, max(run.max_rss_kib, best.max_rss_kib if best else 0), 0, run.log)
        elif run.max_rss_kib > best.max_rss_kib:
            best.max_rss_kib = run.max_rss_kib
    return best


def drop_caches():
    """True when the page cache could be dropped (root with a writable /proc/sys)."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as handle:
            handle.write("3\n")
        return True
    except OSError:
        return False


def warm_tree(root):
    """Reads every file once so that the next pass finds the tree in the page cache."""
    for folder, _, names in os.walk(root):
        for name in names:
            with open(os.path.join(folder, name), "rb") as handle:
                while handle.read(1 << 20):
                    pass


def tree_bytes(root):
    total = 0
    for folder, _, names in os.walk(root):
        for name in names:
            total += os.lstat(os.path.join(folder, name)).st_size
    return total


def free_bytes(folder):
    stat = os.statvfs(folder)
    return stat.f_bavail * stat.f_frsize
