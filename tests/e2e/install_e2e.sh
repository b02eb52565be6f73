#!/usr/bin/env bash
# The stage of the install end-to-end test, made with the demo's steps (scripts/lib/devstack.sh):
# a development launcher for a stand-in site on a port free now (build folder BUILD, default
# build-e2e), the sample game, the site, a throwaway home with the launcher as a player downloads
# it (no install folder yet), a private Xvfb with openbox and a session bus, and the downloaded
# launcher with WebKit's remote inspector on a loopback port. tests/e2e/install_e2e.py then
# installs, checks the install, and uninstalls it. Everything started here is stopped at the end,
# the launchers the run restarted with it.
#   tests/e2e/install_e2e.sh [BUILD]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

build="$(realpath -m "${1:-build-e2e}")"
state="$build/e2e"
run="$state/install-run"
install="$run/home/Games/Varnok"

say() { printf 'install-e2e: %s\n' "$*"; }
die() { printf 'install-e2e: %s\n' "$*" >&2; exit 1; }

for tool in openbox Xvfb; do
  command -v "$tool" >/dev/null || { say "skipped: $tool is not installed (scripts/setup installs it)"; exit 0; }
done

source "$root/scripts/lib/devstack.sh"
trap 'dev_stop_launchers_under "$run"; stop_all' EXIT

dev_build varnok-launcher varnok-publish fakeclient varnok-devsite
rm -rf "$run"
mkdir -p "$run"
dev_sample_game
dev_start_site
dev_fresh_home
dev_start_xvfb
dev_start_bus
openbox >"$run/openbox.log" 2>&1 &
pids+=($!)

inspector_port="$(pick_port)"
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$inspector_port"
dev_start_downloaded_launcher

timeout 300 python3 tests/e2e/install_e2e.py --install "$install" --downloaded "$downloaded" \
  --tree "$tree" --inspector-port "$inspector_port" --launcher-pid "$launcher" --launcher-log "$run/launcher.log"
