#!/usr/bin/python3
# The launcher as shipped, on a desktop whose web engine cannot be used (a library of the
# engine's name that is too old shadows the real one on the loader's search path): it asks, runs
# the install against a fake PackageKit on a private bus standing in for the system bus, and
# when the engine still cannot be used explains and exits with 1. When PackageKit says the
# package is installed already, it asks nothing and explains at once. Makes a display of its own.
#   engine_check_e2e.py LAUNCHER STUB_FOLDER FAKE_PACKAGEKIT
import json, os, socket, subprocess, sys, tempfile, time

LAUNCHER, STUBS, FAKE_PK = sys.argv[1:4]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def wait_for(predicate, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


LAUNCHER_PID = [0]


def visible_windows(name):
    """The launcher's own shown windows of that title (other tests may show boxes too). A search
    that gets no answer from the display in time counts as none: the caller looks again."""
    try:
        return subprocess.run(["xdotool", "search", "--all", "--pid", str(LAUNCHER_PID[0]), "--onlyvisible",
                               "--name", name], capture_output=True, text=True, timeout=10).stdout.split()
    except subprocess.TimeoutExpired:
        return []


def answer_box(key):
    """Answers the launcher's message box (captioned "Varnok") by keyboard once it shows."""
    end = time.time() + 40
    while time.time() < end:
        windows = visible_windows("^Varnok$")
        if not windows:
            time.sleep(0.1)
            continue
        window = windows[0]
        time.sleep(0.5)  # mapped is not yet ready for keys
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True, timeout=5)
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], capture_output=True, timeout=10)
        gone = time.time() + 5
        while time.time() < gone and window in visible_windows("^Varnok$"):
            time.sleep(0.1)
        if window not in visible_windows("^Varnok$"):
            return
    fail("no message box to answer with " + key)


def calls(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return [json.loads(line) for line in f if line.strip()]


def run_case(mode, first_answer):
    root = tempfile.mkdtemp(prefix="engine-check-")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    log = os.path.join(root, "packagekit.log")
    pk = subprocess.Popen(["/usr/bin/python3", FAKE_PK, mode, log], env=env)
    launcher = None
    try:
        wait_for(lambda: any(c["call"] == "ready" for c in calls(log)), 15, "the fake PackageKit")
        home = os.path.join(root, "home")
        os.makedirs(home)
        env = dict(env, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   LD_LIBRARY_PATH=STUBS, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        launcher = subprocess.Popen([LAUNCHER], env=env, cwd=root)
        LAUNCHER_PID[0] = launcher.pid
        if first_answer:
            answer_box(first_answer)
        if first_answer == "alt+y" and mode == "install":
            # The progress window stands for the launcher while the packages install.
            wait_for(lambda: visible_windows("^Varnok Launcher$"), 15, "the progress window")
            shot = os.environ.get("ENGINE_CHECK_SCREENSHOT")
            if shot:
                time.sleep(0.6)
                subprocess.run(["import", "-window", "root", shot + "-download.png"], check=False)
                time.sleep(1.2)
                subprocess.run(["import", "-window", "root", shot + "-install.png"], check=False)
        shot = os.environ.get("ENGINE_CHECK_SCREENSHOT")
        if shot and mode == "installed":
            wait_for(lambda: visible_windows("^Varnok$"), 40, "the explanation")
            time.sleep(0.6)
            subprocess.run(["import", "-window", "root", shot + "-installed.png"], check=False)
        answer_box("alt+n")  # the explanation: do not open the help page
        try:
            code = launcher.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("the launcher did not exit after the explanation")
        if code != 1:
            fail("%s/%s: exit code %d, not 1" % (mode, first_answer, code))
        made = calls(log)
        installs = [c for c in made if c["call"] == "InstallPackages"]
        resolves = [c for c in made if c["call"] == "Resolve"]
        queries = [c for c in resolves if c["filters"] & (1 << 2)]
        if not queries or queries[0] is not resolves[0]:
            fail("the launcher did not first ask whether the package is installed: %r" % resolves)
        if first_answer != "alt+y":
            if installs or len(resolves) != 1:
                fail("%s/%s: more than the question whether it is installed: %r" % (mode, first_answer, made))
        else:
            if len(resolves) != 2 or resolves[1]["names"][0] != "libwebkit2gtk-4.1-0":
                fail("the engine's package was not resolved by its Debian name first: %r" % resolves)
            if len(installs) != 1 or installs[0]["ids"] != ["libwebkit2gtk-4.1-0;2.50.6-1;amd64;debian-stable"]:
                fail("the resolved package was not installed: %r" % installs)
            if installs[0]["flags"] != 2:
                fail("the install did not ask for trusted packages only")
            hints = [c for c in made if c["call"] == "SetHints"]
            if not hints or "interactive=true" not in hints[-1]["hints"]:
                fail("the transaction was not interactive (no password prompt)")
        print("ok: %s, first answer %s, exit %d, %d PackageKit calls" % (mode, first_answer, code, len(made)))
    finally:
        if launcher and launcher.poll() is None:
            launcher.kill()
        pk.terminate()
        bus.terminate()


def listening(number):
    """Whether a server listens on the display's abstract socket. Not a connection to ":N": that
    falls back to the socket file, which may be another namespace's server of that number."""
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect("\0/tmp/.X11-unix/X%d" % number)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def private_display():
    """An Xvfb of the test's own: on the shared display other tests' windows take the keyboard.
    Its number is given to it, one that no lock file holds: left to pick one (-displayfd) it takes
    no lock, and in a network namespace of its own, where every number's abstract socket is free,
    each such server would be :0 and share its socket and keymap files with the others."""
    first = 1000 + os.getpid() % 8000
    for number in range(first, first + 100):
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        display = ":%d" % number
        server = subprocess.Popen(["Xvfb", display, "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                  stderr=subprocess.DEVNULL)
        end = time.time() + 30
        while server.poll() is None and time.time() < end:  # it ends at once when the number was taken
            if listening(number):
                os.environ["DISPLAY"] = display
                return server
            time.sleep(0.1)
        server.kill()
        server.wait()
    fail("Xvfb did not start")


server = private_display()
try:
    run_case("refuse", "alt+y")
    run_case("install", "alt+y")
    run_case("refuse", "alt+n")
    # Installed but unusable: no question, only the explanation.
    run_case("installed", None)
finally:
    server.terminate()
    server.wait()
print("PASS")
