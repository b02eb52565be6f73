#!/usr/bin/env bash
# Puts the page files listed in ui/files.txt into OUTDIR/files/<path> and writes
# OUTDIR/resources.gresource.xml listing them (files.txt says where each kind of row comes from;
# the pictures are cached in OUTDIR/.assets). A file is only rewritten when its content changed,
# so a second run leaves every time stamp alone and the resource bundle is not rebuilt.
# VARNOK_SITE_HOST (host[:port], optional) names the site whose pages the page may frame.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$src")"
out="${1:?usage: stage.sh OUTDIR}"
files="$out/files"
mkdir -p "$files"

fail() { echo "stage.sh: $*" >&2; exit 1; }

# install SRC REL: copy SRC to files/REL unless the same bytes are already there.
installed=()
install_file() {
  local from="$1" rel="$2" to="$files/$2"
  [ -s "$from" ] || fail "missing or empty: $from"
  installed+=("$rel")
  if ! cmp -s "$from" "$to"; then
    mkdir -p "$(dirname "$to")"
    cp "$from" "$to.tmp" && mv "$to.tmp" "$to"
  fi
}

# The rows of files.txt: "NUMBER PATH", blank lines and "#" comments skipped.
rows=()
while read -r number rel rest; do
  case "$number" in ''|'#'*) continue ;; esac
  [[ "$number" =~ ^[0-9]+$ && "$rel" =~ ^[A-Za-z0-9_-][A-Za-z0-9._/-]*$ && "$rel" != *..* && -z "$rest" ]] \
    || fail "bad row in files.txt: $number $rel $rest"
  rows+=("$rel")
done < "$src/files.txt"

asset_names=()
for rel in "${rows[@]}"; do
  case "$rel" in ui/assets/*) asset_names+=("${rel#ui/assets/}") ;; esac
done

# Pictures: redrawn only when missing or when the drawing script changed.
assets="$out/.assets"
stamp="$(sha256sum "$src/tools/make-assets.sh" | cut -d' ' -f1)"
fresh=1
[ "$(cat "$assets/stamp" 2>/dev/null)" = "$stamp" ] || fresh=0
for a in "${asset_names[@]}"; do [ -s "$assets/$a" ] || fresh=0; done
if [ $fresh = 0 ]; then
  command -v convert >/dev/null || fail "ImageMagick's convert is needed to draw the page pictures"
  rm -rf "$assets.tmp"
  bash "$src/tools/make-assets.sh" "$assets.tmp" || fail "drawing the page pictures failed"
  echo "$stamp" > "$assets.tmp/stamp"
  rm -rf "$assets" && mv "$assets.tmp" "$assets"
fi

# The page, with its frame-src naming the site when one is given.
site="${VARNOK_SITE_HOST:-}"
stage_page() {
  local tmp="$out/.launcher.html"
  if [ -z "$site" ]; then install_file "$src/launcher.html" ui/launcher.html; return; fi
  [[ "$site" =~ ^[A-Za-z0-9.-]+(:[0-9]+)?$ ]] || fail "bad VARNOK_SITE_HOST: $site"
  grep -q 'frame-src https://varnok\.example' "$src/launcher.html" || fail "launcher.html has no frame-src to set"
  sed "s|frame-src https://varnok\.example|frame-src https://$site|" "$src/launcher.html" > "$tmp" \
    || { rm -f "$tmp"; fail "could not prepare launcher.html"; }
  install_file "$tmp" ui/launcher.html
  rm -f "$tmp"
}

# Fonts: one variable-weight file per subset, from the pinned packages (npm ci installs them).
fonts="$root/node_modules/@fontsource-variable"
stage_font() {  # ui/fonts/FAM-SUB.woff2
  local name="${1#ui/fonts/}"
  name="${name%.woff2}"
  [ -d "$fonts" ] || fail "font packages missing: run 'npm ci' in $root"
  install_file "$fonts/${name%%-*}/files/${name%%-*}-${name#*-}-wght-normal.woff2" "$1"
}

for rel in "${rows[@]}"; do
  case "$rel" in
    ui/launcher.html) stage_page ;;
    ui/assets/*) install_file "$assets/${rel#ui/assets/}" "$rel" ;;
    ui/fonts/*.woff2) stage_font "$rel" ;;
    feeds-samples/*|ui/*) install_file "$src/${rel#ui/}" "$rel" ;;
    *) fail "files.txt row with no source: $rel" ;;
  esac
done

# Drop files an earlier version staged that are no longer part of the page.
while IFS= read -r rel; do
  keep=0
  for k in "${installed[@]}"; do [ "$k" = "$rel" ] && keep=1 && break; done
  [ $keep = 1 ] || rm -f "$files/$rel"
done < <(cd "$files" && find . -type f | sed 's|^\./||')

xml="$out/resources.gresource.xml"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<gresources><gresource prefix="/varnok">'
  printf '%s\n' "${installed[@]}" | LC_ALL=C sort | while read -r rel; do
    echo "  <file>$rel</file>"
  done
  echo '</gresource></gresources>'
} > "$xml.tmp"
if cmp -s "$xml.tmp" "$xml"; then rm -f "$xml.tmp"; else mv "$xml.tmp" "$xml"; fi
