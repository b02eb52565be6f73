#!/usr/bin/env python3
"""The release launcher in a fresh system, as a player gets it: started from the Downloads folder
it must boot its page (the install panel), copy itself into the install folder the player
confirms, and the copy must install the game. Prints the times from the launcher's start to the
page and to the installed game, and writes them to --result.

The launcher runs in a chroot: --install is the install folder as this script sees it, and
--page-install the same folder as the launcher sees it. Run by tests/release/fresh_systems.sh,
which makes the system, the site, the display, the bus and the home, and starts the downloaded
launcher with WebKit's remote inspector on --inspector-port.
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

import install_e2e  # noqa: E402
from launcher_run import add_launcher_arguments, run_to_end  # noqa: E402


class Run(install_e2e.Run):
    def __init__(self, options):
        super().__init__(options)
        self.label = "fresh-systems: %s" % options.system
        self.page_install = options.page_install

    def copy_command(self):
        # In the system, as the player with the display and the bus the first launcher had.
        folder = self.options.page_install
        return json.loads(self.options.player_command) + [
            "/bin/sh", "-c", 'cd "$0" && exec "$1"', folder, os.path.join(folder, install_e2e.LAUNCHER)]

    def since_start(self):
        return time.time() - self.options.started_at

    def main(self):
        self.show_install_panel()
        page = self.since_start()
        self.say("the page is up, %.1f s after the launcher started" % page)
        self.confirm_install()
        self.wait_game_installed()
        game = self.since_start()
        self.say("the game is installed, %.1f s after the launcher started" % game)
        with open(self.options.result, "w") as f:
            json.dump({"system": self.options.system, "page": round(page, 1), "game": round(game, 1)}, f)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--system", required=True, help="the system's name, for the progress lines")
    parser.add_argument("--install", required=True)
    parser.add_argument("--page-install", required=True)
    parser.add_argument("--downloaded", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--started-at", type=float, required=True, help="when the launcher started (time.time())")
    parser.add_argument("--result", required=True)
    parser.add_argument("--player-command", required=True,
                        help="a JSON list: the command and environment that start a program as the player in the system")
    add_launcher_arguments(parser)
    run_to_end(Run(parser.parse_args()))


if __name__ == "__main__":
    main()
