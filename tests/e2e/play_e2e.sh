#!/usr/bin/env bash
# The stage of the PLAY end-to-end test, made with the demo's steps (scripts/lib/devstack.sh):
# a development launcher for a stand-in site on a port free now (build folder BUILD, default
# build-e2e; keys and certificates under BUILD/e2e), the sample game published with the Windows
# stand-in client, the site, a fresh install folder and throwaway home, a private Xvfb with
# openbox and a session bus, and the launcher with WebKit's remote inspector on a loopback
# port. tests/e2e/play_e2e.py then drives and checks it. Everything started here is stopped at
# the end, the Wine prefix's processes with it.
#   tests/e2e/play_e2e.sh [BUILD]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

build="$(realpath -m "${1:-build-e2e}")"
state="$build/e2e"
run="$state/run"
install="$run/Varnok"

say() { printf 'play-e2e: %s\n' "$*"; }
die() { printf 'play-e2e: %s\n' "$*" >&2; exit 1; }

for tool in wine wineserver openbox x86_64-w64-mingw32-g++ Xvfb; do
  command -v "$tool" >/dev/null || { say "skipped: $tool is not installed (scripts/setup installs it)"; exit 0; }
done

source "$root/scripts/lib/devstack.sh"
wine_prefix=""
stop_wine() {  # the client's Wine prefix: its server and every process of it
  [ -z "$wine_prefix" ] || WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
}
trap 'stop_wine; stop_all' EXIT

dev_build varnok-launcher varnok-publish fakeclient fakeclient-win varnok-devsite
rm -rf "$run"
mkdir -p "$run"
dev_sample_game --client "$build/tools/fakeclient/win/Varnok.exe"
dev_start_site
dev_fresh_install
wine_prefix="$XDG_DATA_HOME/VarnokLauncher/wine"   # the launcher's default prefix
dev_start_xvfb
dev_start_bus
openbox >"$run/openbox.log" 2>&1 &
pids+=($!)

inspector_port="$(pick_port)"
# Wine in the launcher's environment, handed on to the client: no install dialogs, no debug text.
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$inspector_port" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
dev_start_launcher

# The test waits at most about 3 minutes for its steps; the bound is generous.
timeout 420 python3 tests/e2e/play_e2e.py --install "$install" --tree "$tree" --inspector-port "$inspector_port" \
  --launcher-pid "$launcher" --launcher-log "$run/launcher.log"
