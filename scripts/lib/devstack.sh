# shellcheck shell=bash
# shellcheck disable=SC2154  # build, state, run and install are set by the script that sources this
# A development launcher against the local stand-in site, step by step, for scripts/demo and the
# PLAY end-to-end test (tests/e2e/play_e2e.sh). Sourced by a `set -euo pipefail` script that sets
#   build    the build folder of the development launcher
#   state    keys, certificates and the site's port, kept between runs
#   run      this run's site, install folder and home, made anew
#   install  the fresh install folder (below $run)
# and defines say and die. Everything started here is in `pids` and stopped by stop_all (trapped
# on EXIT here), newest first.

pids=()
stop_all() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[$i]}"
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  pids=()
}
trap stop_all EXIT
trap 'exit 130' INT TERM

port_is_free() {
  [ -n "$1" ] && python3 -c 'import socket,sys
s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", int(sys.argv[1])))' "$1" 2>/dev/null
}
pick_port() {
  python3 -c 'import socket
s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_listening() {  # port pid
  for _ in $(seq 100); do
    kill -0 "$2" 2>/dev/null || return 1
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The signing keys, the certificates, a port free now (the last one while it stays free), and the
# launcher built for https://127.0.0.1:$port trusting the development CA, with the targets named.
# Sets port. Builds with $jobs jobs (default: every core).
dev_build() {  # target...
  mkdir -p "$state"
  if [ ! -f "$state/keys/public.pem" ]; then
    say "building varnok-publish to make the signing keys"
    [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
    cmake --build "$build" -j "${jobs:-$(nproc)}" --target varnok-publish >/dev/null
    "$build/tools/publish/varnok-publish" keygen --out "$state/keys" >/dev/null
  fi
  port="$(cat "$state/port" 2>/dev/null || true)"
  if ! port_is_free "$port"; then
    port="$(pick_port)"
    echo "$port" > "$state/port"
  fi
  scripts/dev-certs "$state/certs" >/dev/null   # kept while usable

  say "building the development launcher for https://127.0.0.1:$port ($(basename "$build"))"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNOK_SITE_HOST="127.0.0.1:$port" \
    -DVARNOK_EXTRA_CA="$state/certs/ca.pem" \
    -DVARNOK_MANIFEST_KEY="$state/keys/public.pem" >/dev/null
  cmake --build "$build" -j "${jobs:-$(nproc)}" --target "$@" >/dev/null
}

# A launcher of a later build VERSION for the same site, CA and signing key, in
# $state/launcher-VERSION: what the site offers for the self-update, without its debug sections
# (what a studio ships; the download stays small). Sets next_launcher.
dev_build_next_launcher() {  # version
  local next="$state/launcher-$1"
  say "building the same launcher as build $1 ($(basename "$build")/$(basename "$state")/launcher-$1)"
  cmake -S . -B "$next" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOK_BUILD_TESTS=OFF \
    -DVARNOK_LAUNCHER_VERSION="$1" \
    -DVARNOK_SITE_HOST="127.0.0.1:$port" \
    -DVARNOK_EXTRA_CA="$state/certs/ca.pem" \
    -DVARNOK_MANIFEST_KEY="$state/keys/public.pem" >/dev/null
  cmake --build "$next" -j "${jobs:-$(nproc)}" --target varnok-launcher >/dev/null
  next_launcher="$next/varnok-launcher-stripped"
  strip -o "$next_launcher" "$next/varnok-launcher"
}

# The version document of $tree signed again, offering FILE as launcher build VERSION.
dev_offer_launcher() {  # file version
  local game base
  game="$(sed -n 's/^game_version=//p' "$tree/latest.txt")"
  base="$(sed -n 's/^base_version=//p' "$tree/latest.txt")"
  "$build/tools/publish/varnok-publish" latest --key "$state/keys/private.pem" --tree "$tree" \
    --game-version "$game" ${base:+--base-version "$base"} --launcher "$1" --launcher-version "$2" >/dev/null
}

# The sample game published into $state/sample, signed with the state's key. Sets tree.
dev_sample_game() {  # [--client EXE]
  say "making and publishing the sample game (tools/samplegame/make)"
  tools/samplegame/make "$state/sample" --build "$build" --key "$state/keys/private.pem" "$@" \
    | while IFS= read -r line; do say "  $line"; done
  tree="$state/sample/tree"
}

# The demo feeds (tools/devsite/demo-feeds) copied to DIR for the site, the season's start set
# nine days ahead so that its countdown runs. Sets site_feeds.
dev_demo_feeds() {  # dir
  rm -rf "$1"
  cp -r "$root/tools/devsite/demo-feeds" "$1"
  python3 -c 'import datetime, json, sys
path = sys.argv[1] + "/season.json"
season = json.load(open(path))
start = datetime.datetime.now(datetime.timezone.utc).replace(minute=0, second=0, microsecond=0)
season["startsAt"] = (start + datetime.timedelta(days=9, hours=14)).isoformat()
json.dump(season, open(path, "w"), indent=2, ensure_ascii=False)' "$1"
  site_feeds="$1"
}

# varnok-devsite on https://127.0.0.1:$port serving $tree, and the feeds of $site_feeds when set
# (else the launcher's samples), with a control secret of this run. Sets site_log.
dev_start_site() {
  mkdir -p "$run/site"
  say "starting the stand-in site varnok-devsite on https://127.0.0.1:$port"
  (umask 077; secret="$(openssl rand -hex 16)"; echo "$secret" > "$run/site/control.secret"
    echo "X-Control-Secret: $secret" > "$run/site/control.header")
  "$build/tools/devsite/varnok-devsite" --cert "$state/certs/server.pem" --key "$state/certs/server.key" \
    --host 127.0.0.1 --port "$port" --tree "$tree" ${site_feeds:+--feeds "$site_feeds"} \
    ${site_accounts:+--accounts "$site_accounts"} --log "$run/site/reports.jsonl" \
    --control-secret-file "$run/site/control.secret" >"$run/site/site.log" 2>&1 &
  pids+=($!)
  site_log="$run/site/site.log"
  wait_listening "$port" "${pids[-1]}" || die "the site did not start; see $site_log"
}
site_control() {  # what json: the stand-in site's control surface (loopback, with the secret)
  curl -sS --fail --cacert "$state/certs/ca.pem" -H @"$run/site/control.header" \
    -H 'Content-Type: application/json' -d "$2" "https://127.0.0.1:$port/_control/$1" >/dev/null
}

# A fresh install folder holding the launcher and its marker, and a throwaway home whose
# settings have the usage-report question answered (no), so that no dialog covers the page.
# Exports HOME and the XDG folders.
dev_fresh_install() {
  # The first-run install copies the launcher in as VarnokAutopatcher.exe and writes the marker;
  # started from there, the launcher installs and updates the game folder it sits in.
  mkdir -p "$install" "$run/home/.local/share/VarnokLauncher" "$run/home/.config" "$run/home/.cache"
  cp "$build/varnok-launcher" "$install/VarnokAutopatcher.exe"
  : > "$install/.varnok_home"
  chmod 700 "$run/home/.local/share/VarnokLauncher"
  printf '[privacy]\nusageData=0\n' > "$run/home/.local/share/VarnokLauncher/settings.ini"
  export HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share" XDG_CONFIG_HOME="$run/home/.config" \
    XDG_CACHE_HOME="$run/home/.cache"
}

# A throwaway home with no install in it, whose settings have the usage-report question
# answered (no), and the launcher in its Downloads folder as a player gets it. Exports HOME and
# the XDG folders; sets downloaded.
dev_fresh_home() {
  mkdir -p "$run/home/.local/share/VarnokLauncher" "$run/home/.config" "$run/home/.cache" "$run/home/Downloads" \
    "$run/home/Desktop"
  downloaded="$run/home/Downloads/varnok-launcher"
  cp "$build/varnok-launcher" "$downloaded"
  chmod 700 "$run/home/.local/share/VarnokLauncher"
  printf '[privacy]\nusageData=0\n' > "$run/home/.local/share/VarnokLauncher/settings.ini"
  export HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share" XDG_CONFIG_HOME="$run/home/.config" \
    XDG_CACHE_HOME="$run/home/.cache"
}

# The downloaded launcher started (it shows the install panel). Sets launcher.
dev_start_downloaded_launcher() {
  say "starting the downloaded launcher $downloaded"
  "$downloaded" >"$run/launcher.log" 2>&1 &
  launcher=$!
  pids+=("$launcher")
}

# The pids of the processes whose program lies below FOLDER, one per line.
dev_pids_under() {  # folder
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    pid="${exe#/proc/}"
    case "$(readlink "$exe" 2>/dev/null)" in
      "$1"/*) echo "${pid%/exe}" ;;
    esac
  done
}

# Every launcher whose program lies below FOLDER: a launcher restarts itself from its install
# folder, so those after the first are not children of this script.
dev_stop_launchers_under() {  # folder
  local pid
  for pid in $(dev_pids_under "$1"); do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in $(dev_pids_under "$1"); do kill -KILL "$pid" 2>/dev/null || true; done
}

# A private Xvfb of 1280x800. Exports DISPLAY, GDK_BACKEND and XDG_RUNTIME_DIR.
dev_start_xvfb() {
  mkdir -p "$run/runtime"
  chmod 700 "$run/runtime"
  export XDG_RUNTIME_DIR="$run/runtime"
  # The display's number is given, one that no lock file holds: left to pick one (-displayfd)
  # Xvfb takes no lock, and in a network namespace of its own, where every number's abstract
  # socket is free, each such server would be :0, sharing socket and keymap files with others.
  local number first=$((1000 + $$ % 8000)) xvfb
  for number in $(seq "$first" $((first + 99))); do
    [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -noreset -screen 0 1280x800x24 -nolisten tcp 2>"$run/xvfb.log" &
    xvfb=$!
    for _ in $(seq 300); do  # it ends at once when the number was taken meanwhile
      kill -0 "$xvfb" 2>/dev/null || break
      # Its abstract socket: a connection to ":N" falls back to the socket file, which may be
      # another namespace's server of that number.
      if python3 -c 'import socket, sys
socket.socket(socket.AF_UNIX).connect("\0/tmp/.X11-unix/X" + sys.argv[1])' "$number" 2>/dev/null; then
        pids+=("$xvfb")
        export DISPLAY=":$number" GDK_BACKEND=x11
        unset WAYLAND_DISPLAY
        return 0
      fi
      sleep 0.1
    done
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  done
  die "Xvfb did not start; see $run/xvfb.log"
}

# A private session bus: no secret, tray or notification reaches your own session.
dev_start_bus() {
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$run/bus.address" 4>"$run/bus.pid"
  pids+=("$(cat "$run/bus.pid")")
  export DBUS_SESSION_BUS_ADDRESS="$(cat "$run/bus.address")"
}

# A keyring of the throwaway home, unlocked with an empty password, serving the Secret Service on
# the private bus: the launcher keeps the master key of its sealed values there without a
# password prompt (a keyring the bus would start on demand asks for a password first).
dev_start_keyring() {
  printf '\n' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$run/keyring.log" 2>&1 &
  pids+=($!)
  dev_wait_bus_name org.freedesktop.secrets "${pids[-1]}" || say "no keyring: see $run/keyring.log"
}

# Waits until a program owns NAME on the session bus (a notification server that was just started).
dev_wait_bus_name() {  # name pid
  for _ in $(seq 100); do
    kill -0 "$2" 2>/dev/null || return 1
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true' && return 0
    sleep 0.1
  done
  return 1
}

# The launcher started from the install folder, on its own (-ignoreinstances) unless
# launcher_guarded=1: then it takes the install's instance name, and a second start shows it.
# Sets launcher.
dev_start_launcher() {
  local args=(-ignoreinstances)
  [ "${launcher_guarded:-0}" = 1 ] && args=()
  say "starting the launcher from $install"
  "$install/VarnokAutopatcher.exe" "${args[@]}" >"$run/launcher.log" 2>&1 &
  launcher=$!
  pids+=("$launcher")
}

# True when a launcher of this user already holds the install's instance name (the abstract
# socket it binds): a second launcher would hand over to it instead of starting.
dev_instance_taken() {
  python3 -c 'import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(2)  # a holder that hangs still counts as holding
try:
    s.connect("\0Kaldor{910A5365-6AA9-4332-AC4B-65F133BD73A3}-uid-%d" % os.geteuid())
except socket.timeout:
    pass
except OSError:
    sys.exit(1)'
}

# Evaluates a script in the launcher's page through WebKit's remote inspector (the launcher was
# started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$inspector_port); prints its value as JSON.
dev_page() {  # expression
  python3 -c 'import json, sys
sys.path.insert(0, sys.argv[1])
import inspector
print(json.dumps(inspector.evaluate(int(sys.argv[2]), sys.argv[3])))' "$root/bench/atrest" "$inspector_port" "$1"
}
