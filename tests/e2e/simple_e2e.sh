#!/usr/bin/env bash
# The stage of the simple launcher's end-to-end test, made with the demo's steps
# (scripts/lib/devstack.sh): a development launcher for a stand-in site on a port free now
# (build folder BUILD, default build-e2e), the sample game with the native stand-in client, the
# site slowing each packed file a little, a fresh install folder and throwaway home, a private
# Xvfb with openbox and a session bus, and the launcher started with "-simple".
# tests/e2e/simple_e2e.py then drives its window with the pointer and checks what it does.
#   tests/e2e/simple_e2e.sh [BUILD]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

build="$(realpath -m "${1:-build-e2e}")"
state="$build/e2e"
run="$state/run"
install="$run/Varnok"

say() { printf 'simple-e2e: %s\n' "$*"; }
die() { printf 'simple-e2e: %s\n' "$*" >&2; exit 1; }

for tool in openbox xdotool Xvfb; do
  command -v "$tool" >/dev/null || { say "skipped: $tool is not installed (scripts/setup installs it)"; exit 0; }
done

source "$root/scripts/lib/devstack.sh"
trap 'dev_stop_launchers_under "$install"; stop_all' EXIT

dev_build varnok-launcher varnok-publish fakeclient varnok-devsite
rm -rf "$run"
mkdir -p "$run"
dev_sample_game
dev_start_site
# The download lasts long enough for the test to press PLAY while it runs.
site_control fault '{"prefix": "/autopatcher/base/100/files/", "delayMs": 150}'
dev_fresh_install
dev_start_xvfb
dev_start_bus
openbox >"$run/openbox.log" 2>&1 &
pids+=($!)

say "starting the simple launcher from $install"
"$install/VarnokAutopatcher.exe" -ignoreinstances -simple >"$run/launcher.log" 2>&1 &
launcher=$!
pids+=("$launcher")

timeout 300 python3 tests/e2e/simple_e2e.py --install "$install" --tree "$tree" --launcher-pid "$launcher" \
  --launcher-log "$run/launcher.log"
