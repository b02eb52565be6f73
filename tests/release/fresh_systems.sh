#!/usr/bin/env bash
# The release launcher on fresh systems of other Debian releases than the one it was built on:
# minimal Debian 12 and Debian 13 systems made with debootstrap from the mirror this machine's
# apt uses, holding only what a player's desktop needs at run time (GTK 3, WebKitGTK 4.1,
# libcurl, OpenSSL, the CA certificates) and Xvfb and D-Bus to run it headless. No -dev
# package, no test tool, no Wine, no Python. The systems are kept between runs in
# $VARNOK_FRESH_SYSTEMS_CACHE (default /var/cache/varnok-fresh-systems), one folder for each
# release and package list.
#
# In each system, in a network and mount namespace of its own, the release launcher (made by
# scripts/release for the stand-in site, trusting the site's CA through the system's store as a
# player's system trusts the game's real site) runs from the Downloads folder of a throwaway
# home as a player's user: it must start, boot its page and install the sample game from the
# stand-in site, which runs outside the system on loopback. tests/release/fresh_system_run.py
# drives it through WebKit's remote inspector and prints the times. The web engine runs without
# its bubblewrap sandbox there (bubblewrap cannot make a user namespace from inside a chroot; the
# engine notices and goes on without it), as on a desktop without user namespaces.
#
# Skipped, with the reason, where the systems cannot be made or entered: not root, no
# debootstrap, no mirror that answers.
#   tests/release/fresh_systems.sh [BUILD]       (BUILD: the e2e build folder, default build-e2e)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

say() { printf 'fresh-systems: %s\n' "$*"; }
die() { printf 'fresh-systems: %s\n' "$*" >&2; exit 1; }
skip() { say "skipped: $*"; exit 0; }

# The systems, with the runtime packages a player's desktop has for the launcher. Debian 13's
# libraries carry the t64 suffix (64-bit time_t).
releases=(${VARNOK_FRESH_SYSTEMS:-bookworm trixie})  # one of them alone: VARNOK_FRESH_SYSTEMS=trixie
declare -A release_name=([bookworm]="Debian 12" [trixie]="Debian 13")
declare -A runtime_packages=(
  [bookworm]="libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4 libssl3 ca-certificates xvfb dbus"
  [trixie]="libgtk-3-0t64 libwebkit2gtk-4.1-0 libcurl4t64 libssl3t64 ca-certificates xvfb dbus"
)
# Bumped when the way a system is made changes, so that the cached ones are made anew.
recipe=1
player_uid=1000

cache="${VARNOK_FRESH_SYSTEMS_CACHE:-/var/cache/varnok-fresh-systems}"

# The first Debian mirror of this machine's apt sources (one-line or deb822 form).
apt_mirror() {
  python3 - /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources <<'EOF'
import re, sys
for path in sys.argv[1:]:
    try:
        text = open(path).read()
    except OSError:
        continue
    if path.endswith(".sources"):
        for block in re.split(r"\n\s*\n", text):
            fields = dict(re.findall(r"^([A-Za-z-]+):\s*(.*)$", block, re.M))
            if "deb" in fields.get("Types", "").split() and fields.get("Enabled", "yes") != "no":
                for uri in fields.get("URIs", "").split():
                    if "security" not in uri and "/debian" in uri:
                        print(uri.rstrip("/")); sys.exit(0)
    else:
        for line in text.splitlines():
            m = re.match(r"^deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+\S+", line)
            if m and "security" not in m.group(1) and "/debian" in m.group(1):
                print(m.group(1).rstrip("/")); sys.exit(0)
sys.exit(1)
EOF
}

# The cache folder of a release's system: release, package list and recipe in its name.
system_dir() {  # release
  local key
  key="$(printf '%s\n' "$1" "${runtime_packages[$1]}" "recipe $recipe" | sha256sum | cut -c1-12)"
  echo "$cache/$1-$key"
}

# Makes the system of RELEASE in DIR unless it is there already: minbase, then the runtime
# packages without their recommendations, then a player's user. Made in DIR.partial and moved
# into place when complete, so that an interrupted run leaves nothing that looks usable.
make_system() {  # release dir
  local release="$1" dir="$2" partial="$2.partial" started
  [ -f "$dir/made" ] && return 0
  started=$SECONDS
  say "making the ${release_name[$release]} system ($release) in $dir (takes some minutes, once)"
  rm -rf "$partial"
  mkdir -p "$partial"
  # debootstrap mounts /proc and /sys in the system while it runs: in a mount namespace of its
  # own they go away with it, however it ends.
  unshare -m --propagation private \
    debootstrap --variant=minbase --components=main "$release" "$partial/root" "$mirror" \
    >"$partial/debootstrap.log" 2>&1 || die "debootstrap of $release failed; see $partial/debootstrap.log"
  # No service starts while packages install.
  printf '#!/bin/sh\nexit 101\n' > "$partial/root/usr/sbin/policy-rc.d"
  chmod 755 "$partial/root/usr/sbin/policy-rc.d"
  # shellcheck disable=SC2086  # the package list splits into words
  unshare -m --propagation private bash -c '
      set -e
      mount -t proc proc "$1/proc"
      mount -t tmpfs tmpfs "$1/tmp"
      shift
      sys="$1"; shift
      in_system() { chroot "$sys" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"; }
      in_system apt-get update -qq
      in_system apt-get install -y -qq --no-install-recommends "$@"
      in_system apt-get clean
      in_system useradd --no-log-init -m -u '"$player_uid"' -s /bin/sh player
      in_system dbus-uuidgen --ensure=/etc/machine-id
      in_system dpkg-query -W -f "\${Package} \${Version}\n" > "$sys/../packages.txt"
    ' _ "$partial/root" "$partial/root" ${runtime_packages[$release]} \
    >"$partial/packages.log" 2>&1 || die "installing the runtime packages into $release failed; see $partial/packages.log"
  rm -rf "$partial/root/var/lib/apt/lists/"*
  echo "${release_name[$release]} ($release) from $mirror: ${runtime_packages[$release]}; made in $((SECONDS - started)) s" \
    > "$partial/made"
  rm -rf "$dir"
  mv "$partial" "$dir"
  say "made the ${release_name[$release]} system in $((SECONDS - started)) s ($(du -sh "$dir/root" | cut -f1), $(wc -l < "$dir/packages.txt") packages)"
}

make_systems() {
  local release dir missing=()
  for release in "${releases[@]}"; do
    [ -f "$(system_dir "$release")/made" ] || missing+=("$release")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/setup installs it)"
    mirror="$(apt_mirror)" || skip "no Debian mirror in /etc/apt/sources.list*"
    for release in "${missing[@]}"; do
      curl -fsS --max-time 20 -o /dev/null "$mirror/dists/$release/InRelease" 2>/dev/null \
        || skip "the mirror $mirror does not answer for $release"
    done
    mkdir -p "$cache"
    # One run makes a system at a time; another waits for it and then finds it made.
    exec 9>"$cache/.lock"
    flock 9
    for release in "${missing[@]}"; do
      dir="$(system_dir "$release")"
      # Systems of an earlier package list or recipe for this release are not used again.
      for old in "$cache/$release"-*; do
        [ "$old" = "$dir" ] || [ ! -e "$old" ] || rm -rf "$old"
      done
      make_system "$release" "$dir"
    done
    flock -u 9
  fi
}

# The system's special folders, in this run's mount namespace (they go away with it): its own
# /proc, a /dev of the few devices a desktop program opens, a private /tmp (the X socket lives
# there) and /run, the player's home from this run, and the system's CA bundle with the stand-in
# site's CA added, as a real site's certificate would already be trusted. The system is a mount
# of its own, so that the web engine's sandbox can pivot its root inside it.
enter_system() {  # sys here
  local sys="$1" here="$2" node
  mount --bind "$sys" "$sys"
  mount -t proc proc "$sys/proc"
  mount -t sysfs -o ro sysfs "$sys/sys"
  mount -t tmpfs -o mode=755 tmpfs "$sys/dev"
  for node in null zero full random urandom tty; do
    touch "$sys/dev/$node"
    mount --bind "/dev/$node" "$sys/dev/$node"
  done
  mkdir -p "$sys/dev/pts" "$sys/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$sys/dev/pts"
  ln -s pts/ptmx "$sys/dev/ptmx"
  mount -t tmpfs -o mode=1777 tmpfs "$sys/dev/shm"
  ln -s /proc/self/fd "$sys/dev/fd"
  mount -t tmpfs -o mode=1777 tmpfs "$sys/tmp"
  mkdir -m 1777 "$sys/tmp/.X11-unix"
  mount -t tmpfs -o mode=755 tmpfs "$sys/run"
  mkdir -p "$sys/run/user/$player_uid"
  chown "$player_uid:$player_uid" "$sys/run/user/$player_uid"
  chmod 700 "$sys/run/user/$player_uid"
  mount --bind "$here/home" "$sys/home/player"
  cat "$sys/etc/ssl/certs/ca-certificates.crt" "$state/certs/ca.pem" > "$here/ca-certificates.crt"
  mount --bind "$here/ca-certificates.crt" "$sys/etc/ssl/certs/ca-certificates.crt"
}

# The start of a command in the system SYS as the player, with nothing of this machine's
# environment, in the array player_command (started in the background, $! is the command's pid).
player_command_in() {  # sys
  player_command=(chroot --userspec="$player_uid:$player_uid" "$1" /usr/bin/env -i HOME=/home/player
    USER=player LOGNAME=player SHELL=/bin/sh PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8
    XDG_RUNTIME_DIR="/run/user/$player_uid")
}

# Stops what was started after the first COUNT entries of pids (the site stays).
stop_since() {  # count
  local kept=("${pids[@]:0:$1}")
  pids=("${pids[@]:$1}")
  stop_all
  pids=("${kept[@]}")
}

# The release launcher in RELEASE's system, from a throwaway home, against the site.
run_in_system() {  # release
  local release="$1" sys here display bus inspector_port started before=${#pids[@]}
  sys="$(system_dir "$release")/root"
  here="$run/$release"
  mkdir -p "$here/home/Downloads" "$here/home/Desktop" "$here/home/.config" "$here/home/.cache" \
    "$here/home/.local/share/VarnokLauncher"
  cp "$release_dir/VarnokAutopatcher.exe" "$here/home/Downloads/VarnokAutopatcher.exe"
  # The usage-report question answered (no), so that no dialog covers the page.
  printf '[privacy]\nusageData=0\n' > "$here/home/.local/share/VarnokLauncher/settings.ini"
  chmod 700 "$here/home/.local/share/VarnokLauncher"
  chown -R "$player_uid:$player_uid" "$here/home"
  enter_system "$sys" "$here"
  player_command_in "$sys"

  "${player_command[@]}" Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$here/display" 2>"$here/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$here/display" ] && break; sleep 0.1; done
  [ -s "$here/display" ] || die "Xvfb did not start in the $release system; see $here/xvfb.log"
  display=":$(head -n1 "$here/display")"
  "${player_command[@]}" dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$here/bus.address" 4>"$here/bus.pid"
  pids+=("$(cat "$here/bus.pid")")
  bus="$(cat "$here/bus.address")"

  inspector_port="$(pick_port)"
  say "${release_name[$release]} ($release): starting the release launcher from ~/Downloads"
  started="$(date +%s.%N)"
  # GSettings from memory: with WebKit's remote inspector, through which the test drives the
  # page, GLib 2.84 (Debian 13) may deadlock at start between the web engine, which connects to
  # its inspector while one of its types is being set up, and dconf's worker thread, which sets up
  # a type of its own meanwhile. A player's launcher runs no inspector.
  local as_player=("${player_command[@]}" DISPLAY="$display" GDK_BACKEND=x11 DBUS_SESSION_BUS_ADDRESS="$bus"
    WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$inspector_port" GSETTINGS_BACKEND=memory)
  "${as_player[@]}" /home/player/Downloads/VarnokAutopatcher.exe >"$here/launcher.log" 2>&1 &
  pids+=($!)
  HOME="$here/home" XDG_DATA_HOME="$here/home/.local/share" timeout 300 \
    python3 tests/release/fresh_system_run.py --system "$release" \
      --install "$sys/home/player/Games/Varnok" --page-install /home/player/Games/Varnok \
      --downloaded "$sys/home/player/Downloads/VarnokAutopatcher.exe" --tree "$tree" \
      --started-at "$started" --result "$here/result.json" \
      --player-command "$(python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "${as_player[@]}")" \
      --inspector-port "$inspector_port" --launcher-pid "${pids[-1]}" --launcher-log "$here/launcher.log" \
    || { tail -n 20 "$here/launcher.log" | sed 's/^/  launcher: /' >&2; die "the release launcher failed in the $release system; see $here"; }
  dev_stop_launchers_under "$sys/home/player"
  stop_since "$before"
}

# In a network namespace of its own (ports and the launcher's instance name are this run's) and a
# mount namespace of its own (the systems' mounts go away with it): the site on loopback, then
# each system in turn.
if [ "${1:-}" = --in-namespaces ]; then
  build="$2"
  state="$build/e2e"
  run="$state/fresh-systems-run"
  release_dir="$state/release"
  tree="$state/sample/tree"
  port="$(cat "$state/port")"
  source "$root/scripts/lib/devstack.sh"
  trap 'for r in "${releases[@]}"; do dev_stop_launchers_under "$(system_dir "$r")/root/home/player"; done; stop_all' EXIT
  ip link set lo up
  dev_start_site
  for release in "${releases[@]}"; do
    run_in_system "$release"
  done
  exit 0
fi

[ "$(id -u)" = 0 ] || skip "needs root to make the systems and run the launcher in them (chroot, namespaces)"
for tool in unshare chroot mount ip curl objdump; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
make_systems

build="$(realpath -m "${1:-build-e2e}")"
state="$build/e2e"
run="$state/fresh-systems-run"
source "$root/scripts/lib/devstack.sh"

# The tools for the site and the sample game, and the release launcher for that site. The
# release carries no development CA: the systems trust the site's CA as they would a real one.
dev_build varnok-publish fakeclient varnok-devsite
say "building the release launcher for https://127.0.0.1:$port (scripts/release)"
VARNOK_RELEASE_BUILD="$state/release-build" scripts/release "$state/release" \
  -DVARNOK_SITE_HOST="127.0.0.1:$port" -DVARNOK_MANIFEST_KEY="$state/keys/public.pem" \
  | sed 's/^/  /'
rm -rf "$run"
mkdir -p "$run"
dev_sample_game
# The site serves the release as the current launcher build (the launcher's own, 279: no update
# is offered), as a studio's tree does.
dev_offer_launcher "$state/release/VarnokAutopatcher.exe" 279

# The systems stay as they are while this run uses them (a run that makes them anew waits).
exec 9>"$cache/.lock"
flock -s 9
unshare -n -m --propagation private -- "$root/tests/release/fresh_systems.sh" --in-namespaces "$build" 9>&-
for release in "${releases[@]}"; do
  python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))
print("fresh-systems: %s: start to page %.1f s, start to installed game %.1f s" % (sys.argv[2], r["page"], r["game"]))' \
    "$run/$release/result.json" "${release_name[$release]} ($release)"
done
