#!/usr/bin/env bash
# The stage of the feeds end-to-end test, made with the demo's steps (scripts/lib/devstack.sh):
# a development launcher for a stand-in site on a port free now (build folder BUILD, default
# build-e2e, shared with the PLAY end-to-end test so that nothing is built twice; keys and
# certificates under BUILD/e2e), the sample game, the site serving the demo feeds, a fresh
# install folder and throwaway home, a private Xvfb and session bus with a fake notification
# server that logs every balloon, and the launcher with WebKit's remote inspector on a loopback
# port. tests/e2e/feeds_e2e.py then drives the site and checks the page and the balloons.
#   tests/e2e/feeds_e2e.sh [BUILD]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

build="$(realpath -m "${1:-build-e2e}")"
state="$build/e2e"
run="$state/feeds-run"
install="$run/Varnok"

say() { printf 'feeds-e2e: %s\n' "$*"; }
die() { printf 'feeds-e2e: %s\n' "$*" >&2; exit 1; }

for tool in Xvfb dbus-daemon dbus-send; do
  command -v "$tool" >/dev/null || { say "skipped: $tool is not installed (scripts/setup installs it)"; exit 0; }
done

source "$root/scripts/lib/devstack.sh"

dev_build varnok-launcher varnok-publish fakeclient varnok-devsite
rm -rf "$run"
mkdir -p "$run"
dev_sample_game
dev_demo_feeds "$run/feeds"
dev_start_site
dev_fresh_install
dev_start_xvfb
dev_start_bus
notifications="$run/notifications.jsonl"
# Under Debian's Python, which has python3-dbus and python3-gi.
/usr/bin/python3 tests/platform/dbus/fake_notifyd.py expire "$notifications" >"$run/notifyd.log" 2>&1 &
pids+=($!)
dev_wait_bus_name org.freedesktop.Notifications "${pids[-1]}" || die "the notification server did not start; see $run/notifyd.log"

inspector_port="$(pick_port)"
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$inspector_port"
dev_start_launcher

# The test's steps take well under 2 minutes; the bound is generous.
timeout 300 python3 tests/e2e/feeds_e2e.py --feeds "$site_feeds" --site "https://127.0.0.1:$port" \
  --ca "$state/certs/ca.pem" --control-header "$run/site/control.header" --notifications "$notifications" \
  --settings "$XDG_DATA_HOME/VarnokLauncher/settings.ini" --inspector-port "$inspector_port" \
  --launcher-pid "$launcher" --launcher-log "$run/launcher.log"
