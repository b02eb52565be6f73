"""What the end-to-end runs of the real launcher share: timestamped progress lines, and waiting
for a condition while the launcher is alive."""

import os
import sys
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


def add_launcher_arguments(parser):
    """The arguments every run takes: where the page's inspector listens, and the launcher."""
    parser.add_argument("--inspector-port", type=int, required=True)
    parser.add_argument("--launcher-pid", type=int, required=True)
    parser.add_argument("--launcher-log", default="the launcher's log")


def run_to_end(run, errors=()):
    """Runs run.main(); a Failure, an OSError or one of `errors` ends the process with 1."""
    try:
        run.main()
    except (Failure, OSError) + tuple(errors) as error:
        run.say("FAILED: %s" % error)
        sys.exit(1)
