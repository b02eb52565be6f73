#!/usr/bin/env bash
# Puts the page files the launcher carries into OUTDIR under their resource paths, and writes
# OUTDIR/resources.gresource.xml listing the ones that exist.
#   ui/launcher.html, ui/festive.js, ui/assets/*, ui/fonts/*  -> OUTDIR/files/ui/...
#   ui/feeds-samples/*.json                                   -> OUTDIR/files/feeds-samples/...
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$1"
rm -rf "$out/files"
mkdir -p "$out/files/ui/assets" "$out/files/ui/fonts" "$out/files/feeds-samples"

copy_if() { [ -f "$1" ] && cp "$1" "$2" || true; }
copy_if "$src/launcher.html" "$out/files/ui/launcher.html"
copy_if "$src/festive.js" "$out/files/ui/festive.js"
for f in "$src"/assets/* "$src"/fonts/*; do
  [ -f "$f" ] || continue
  rel="${f#"$src"/}"
  cp "$f" "$out/files/ui/$rel"
done
for f in "$src"/feeds-samples/*.json; do
  [ -f "$f" ] && cp "$f" "$out/files/feeds-samples/"
done

{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<gresources><gresource prefix="/varnok">'
  (cd "$out/files" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while read -r rel; do
    echo "  <file>$rel</file>"
  done
  echo '</gresource></gresources>'
} > "$out/resources.gresource.xml.tmp"
mv "$out/resources.gresource.xml.tmp" "$out/resources.gresource.xml"
