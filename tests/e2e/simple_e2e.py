#!/usr/bin/env python3
"""The simple launcher ("-simple") against the stand-in site: its window (560 x 250, titled
"Varnok Launcher") takes no PLAY while the game downloads, installs the game, then PLAY starts
the client, and closing the window ends the launcher with 0."""
import argparse, os, subprocess, sys, time

# The PLAY button's middle in the window's client area, and the window's client size.
PLAY_AT = (20 + 75, 196 + 17)
WINDOW_SIZE = (560, 250)


def fail(message, log):
    print("FAIL:", message)
    # What the display showed, beside the launcher's log.
    subprocess.run(["import", "-window", "root", log + ".png"], capture_output=True)
    print("screen:", log + ".png")
    if os.path.exists(log):
        print("--- launcher log ---")
        print(open(log, errors="replace").read()[-3000:])
    sys.exit(1)


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


def window_of(pid):
    out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--onlyvisible", "--name",
                          "^Varnok Launcher$"], capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                         text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def click(window, at):
    # Relative to the window itself: its reported position counts the frame's title bar twice.
    subprocess.run(["xdotool", "mousemove", "--window", window, "--sync", str(at[0]), str(at[1])], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "click", "1"], check=True)


def ended(pid):
    """Gone, or a zombie waiting for the script that started it."""
    try:
        return open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def installed_version(install):
    try:
        return open(os.path.join(install, "kaldor.ini")).read()
    except OSError:
        return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--install", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--launcher-pid", type=int, required=True)
    parser.add_argument("--launcher-log", required=True)
    args = parser.parse_args()
    log = args.launcher_log
    latest = [l.split("=", 1)[1].strip() for l in open(os.path.join(args.tree, "latest.txt"))
              if l.startswith("game_version=")][0]
    client_log = os.path.join(args.install, "fakeclient.log")

    window = wait_for(lambda: window_of(args.launcher_pid), 30)
    if not window:
        fail("no simple launcher window", log)
    size = geometry(window)[2:]
    if size != WINDOW_SIZE:
        fail("the window is %dx%d, not %dx%d" % (size + WINDOW_SIZE), log)

    # While the game downloads, PLAY is disabled: a click starts nothing.
    if not wait_for(lambda: os.path.exists(os.path.join(args.install, ".varnok_install_incomplete")), 30):
        fail("the simple launcher did not start installing the game", log)
    time.sleep(1)
    click(window, PLAY_AT)
    time.sleep(2)
    if os.path.exists(client_log):
        fail("PLAY started the client while the game was still downloading", log)

    if not wait_for(lambda: latest in installed_version(args.install), 180):
        fail("the game did not reach version %s" % latest, log)
    time.sleep(1.5)  # the "ready" state reaches the window
    click(window, PLAY_AT)
    if not wait_for(lambda: os.path.exists(client_log) and os.path.getsize(client_log) > 0, 30):
        fail("PLAY did not start the client once the game was ready", log)
    print("ok: the simple launcher installed version %s and PLAY started the client" % latest)

    # Closing the window (the window manager's close: Alt+F4 under openbox) ends the launcher.
    window = wait_for(lambda: window_of(args.launcher_pid), 10) or window
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True, timeout=5)
    subprocess.run(["xdotool", "key", "alt+F4"], capture_output=True)
    if not wait_for(lambda: ended(args.launcher_pid), 20):
        fail("closing the simple window did not end the launcher", log)
    print("ok: closing the window ended the launcher")
    print("PASS")


main()
