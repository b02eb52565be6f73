"""What the end-to-end runs of the real launcher share: timestamped progress lines, and waiting
for a condition while the launcher is alive."""

import os
import time


class Failure(Exception):
    pass


class LauncherRun:
    """options carries launcher_pid and launcher_log; `label` starts every progress line."""

    label = "e2e"

    def __init__(self, options):
        self.options = options
        self.start = time.monotonic()

    def say(self, text):
        print("%s: %5.1fs %s" % (self.label, time.monotonic() - self.start, text), flush=True)

    def launcher_alive(self):
        try:
            os.kill(self.options.launcher_pid, 0)
            return True
        except OSError:
            return False

    def on_poll(self):
        """Called at every poll of wait(): a run may note what it watches."""

    def wait(self, what, condition, timeout):
        deadline = time.monotonic() + timeout
        while True:
            if not self.launcher_alive():
                raise Failure("the launcher ended while waiting for %s; see %s" % (what, self.options.launcher_log))
            self.on_poll()
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure("no %s after %d s" % (what, timeout))
            time.sleep(0.25)
