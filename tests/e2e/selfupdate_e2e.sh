#!/usr/bin/env bash
# The stage of the self-update end-to-end test, made with the demo's steps (scripts/lib/devstack.sh):
# a development launcher (build 279) for a stand-in site on a port free now (build folder BUILD,
# default build-e2e, shared with the other end-to-end tests; keys and certificates under
# BUILD/e2e), a second build of it as build 280 with the same site, key and CA
# (BUILD/e2e/launcher-280, only the launcher), the sample game published with that launcher on
# offer, the site, a fresh install folder holding the 279 build, a private Xvfb and session bus.
# tests/e2e/selfupdate_e2e.py then starts the launchers and checks them.
#   tests/e2e/selfupdate_e2e.sh [BUILD]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

build="$(realpath -m "${1:-build-e2e}")"
state="$build/e2e"
run="$state/selfupdate-run"
install="$run/Varnok"

say() { printf 'selfupdate-e2e: %s\n' "$*"; }
die() { printf 'selfupdate-e2e: %s\n' "$*" >&2; exit 1; }

for tool in Xvfb dbus-daemon strace strip; do
  command -v "$tool" >/dev/null || { say "skipped: $tool is not installed (scripts/setup installs it)"; exit 0; }
done

source "$root/scripts/lib/devstack.sh"
# The launchers the test starts hand over to ones that are not children of this script.
trap 'dev_stop_launchers_under "$install"; stop_all' EXIT

dev_build varnok-launcher varnok-publish fakeclient varnok-devsite
dev_build_next_launcher 280

rm -rf "$run"
mkdir -p "$run"
dev_sample_game
dev_offer_launcher "$next_launcher" 280
dev_start_site
dev_fresh_install
dev_start_xvfb
dev_start_bus

# The test's steps take about a minute; the bound is generous.
timeout 300 python3 tests/e2e/selfupdate_e2e.py --install "$install" --old "$build/varnok-launcher" \
  --new "$next_launcher" --logs "$run"
