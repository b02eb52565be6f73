#!/usr/bin/env bash
# Puts the twenty page files the launcher carries into OUTDIR/files/<resource path> and writes
# OUTDIR/resources.gresource.xml listing them:
#   ui/launcher.html, ui/festive.js      from ui/ (the page's inline script gets its CSP hash)
#   ui/assets/*                          drawn by ui/tools/make-assets.sh (cached in OUTDIR/.assets)
#   ui/fonts/*                           from the pinned npm font packages in node_modules/
#   feeds-samples/*.json                 from ui/feeds-samples/
# A file is only rewritten when its content changed, so a second run leaves every time stamp
# alone and the resource bundle is not rebuilt. VARNOK_SITE_HOST (host[:port], optional) names
# the site whose pages the page may frame.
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

# The page: the source allows inline script ('unsafe-inline') so that it also opens straight
# from ui/ in a browser; the staged copy allows only its own inline script, by hash.
page_tmp="$out/.launcher.html"
# (A quoted here-document keeps the CSP's single quotes away from the shell.)
pin_csp=$(cat <<'PERL'
local $/; my $html = <STDIN>; my $site = $ENV{VARNOK_SITE_HOST} // "";
my @hashes;
while ($html =~ m{<script>(.*?)</script>}sg) {
  my $h = sha256_base64($1); $h .= "=" while length($h) % 4; push @hashes, "'sha256-$h'";
}
die "no inline script\n" unless @hashes;
my $list = join(" ", @hashes);
$html =~ s{(script-src 'self') 'unsafe-inline'}{$1 $list} or die "no script-src to pin\n";
if ($site ne "") {
  die "bad VARNOK_SITE_HOST\n" unless $site =~ m{^[A-Za-z0-9.-]+(:[0-9]+)?$};
  $html =~ s{(frame-src )https://varnok\.example}{$1https://$site} or die "no frame-src\n";
}
print $html;
PERL
)
perl -MDigest::SHA=sha256_base64 -e "$pin_csp" < "$src/launcher.html" > "$page_tmp" \
  || { rm -f "$page_tmp"; fail "could not prepare launcher.html"; }
install_file "$page_tmp" ui/launcher.html
rm -f "$page_tmp"
install_file "$src/festive.js" ui/festive.js

# Pictures: redrawn only when missing or when the drawing script changed.
assets="$out/.assets"
stamp="$(sha256sum "$src/tools/make-assets.sh" | cut -d' ' -f1)"
asset_names=(avatar-default.webp bg.jpg logo.png news-1.png news-2.png news-3.png)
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
for a in "${asset_names[@]}"; do install_file "$assets/$a" "ui/assets/$a"; done

# Fonts: one variable-weight file per subset, from the pinned packages (npm ci installs them).
fonts="$root/node_modules/@fontsource-variable"
[ -d "$fonts" ] || fail "font packages missing: run 'npm ci' in $root"
for fam in cinzel manrope; do
  for sub in latin latin-ext; do
    install_file "$fonts/$fam/files/$fam-$sub-wght-normal.woff2" "ui/fonts/$fam-$sub.woff2"
  done
done

for f in status news changelog season features tips fx nav; do
  install_file "$src/feeds-samples/$f.json" "feeds-samples/$f.json"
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
