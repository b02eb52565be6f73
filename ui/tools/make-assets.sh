#!/usr/bin/env bash
# Draws the launcher page's pictures with ImageMagick into OUTDIR:
#   bg.jpg (window background), logo.png (emblem), news-1..3.png (news card art),
#   avatar-default.webp (the picture of an account without its own).
# Every random element comes from awk's generator with a fixed seed, and the files carry no
# time stamps, so the same ImageMagick draws the same bytes on every run.
set -euo pipefail
out="${1:?usage: make-assets.sh OUTDIR}"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Same-bytes output: no dates in PNG chunks, no metadata.
PNG_OPTS=(-strip -define png:exclude-chunks=date,time -define png:compression-level=9)

# ridge SEED WIDTH HEIGHT BASE ROUGH: a mountain outline as an ImageMagick polygon that is
# filled down to the bottom edge (midpoint displacement over 2^k segments).
ridge() {
  awk -v seed="$1" -v w="$2" -v h="$3" -v base="$4" -v rough="$5" 'BEGIN {
    srand(seed); n = 128; y[0] = base + (rand() - 0.5) * rough; y[n] = base + (rand() - 0.5) * rough;
    step = n; amp = rough;
    while (step > 1) {
      half = step / 2;
      for (i = half; i < n; i += step) y[i] = (y[i - half] + y[i + half]) / 2 + (rand() - 0.5) * amp;
      step = half; amp *= 0.55;
    }
    printf "polygon 0,%d", h;
    for (i = 0; i <= n; i++) printf " %.1f,%.1f", i * w / n, y[i];
    printf " %d,%d", w, h;
  }'
}

# stars SEED WIDTH HEIGHT COUNT: small points, denser and brighter towards the top.
stars() {
  awk -v seed="$1" -v w="$2" -v h="$3" -v n="$4" 'BEGIN {
    srand(seed);
    for (i = 0; i < n; i++) {
      x = rand() * w; y = (rand() ^ 1.8) * h; a = 0.25 + rand() * 0.6 * (1 - y / h);
      r = (rand() < 0.06) ? 1.4 : 0.7;
      printf "fill rgba(230,236,255,%.2f) circle %.1f,%.1f %.1f,%.1f ", a, x, y, x + r, y;
    }
  }'
}

# runes SEED CX CY R COUNT: angular rune strokes set around a circle.
runes() {
  awk -v seed="$1" -v cx="$2" -v cy="$3" -v r="$4" -v n="$5" 'BEGIN {
    srand(seed); pi = 3.14159265;
    for (i = 0; i < n; i++) {
      a = i * 2 * pi / n; x = cx + cos(a) * r; y = cy + sin(a) * r; s = r * 0.09;
      printf "line %.1f,%.1f %.1f,%.1f ", x, y - s, x, y + s;
      k = int(rand() * 3);
      if (k == 0) printf "line %.1f,%.1f %.1f,%.1f ", x, y - s * 0.4, x + s * 0.7, y - s;
      if (k == 1) printf "line %.1f,%.1f %.1f,%.1f line %.1f,%.1f %.1f,%.1f ", x, y, x + s * 0.7, y - s * 0.5, x, y, x - s * 0.7, y + s * 0.5;
      if (k == 2) printf "line %.1f,%.1f %.1f,%.1f ", x - s * 0.6, y + s * 0.2, x + s * 0.6, y - s * 0.6;
    }
  }'
}

# --- bg.jpg: night sky over three mountain ranges, a moon, a faint aurora and a keep on the summit ---
W=1600 H=1000
convert -size ${W}x${H} gradient:'#09121f'-'#22395a' \
  \( -size 400x250 xc:none -fill 'rgba(60,180,155,0.30)' -stroke none \
     -draw "ellipse 245,62 155,18 0,360" -draw "ellipse 155,75 105,12 0,360" \
     -background none -rotate -8 -gravity center -extent 400x250 +gravity -blur 0x15 -resize ${W}x${H}! \) -compose screen -composite \
  \( -size ${W}x${H} xc:none -draw "$(stars 7 $W $H 900)" \) -compose over -composite \
  \( -size 400x250 xc:none -fill 'rgba(255,226,160,0.35)' -draw "circle 310,47 310,72" -blur 0x10 -resize ${W}x${H}! \) -compose screen -composite \
  \( -size ${W}x${H} xc:none -fill '#efe3c2' -draw "circle 1240,190 1240,236" \
     -fill 'rgba(190,170,130,0.45)' -draw "circle 1226,178 1226,186" -draw "circle 1252,205 1252,210" \) -compose over -composite \
  \( -size 400x250 xc:none -fill 'rgba(80,125,170,0.30)' -draw "ellipse 220,140 260,22 0,360" -blur 0x12 -resize ${W}x${H}! \) -compose screen -composite \
  \( -size ${W}x${H} xc:none -fill '#111f31' -draw "$(ridge 11 $W $H 560 420)" \
     -draw "polygon 866,580 866,458 877,440 888,458 888,500 912,500 912,470 922,454 932,470 932,580" \
     -fill '#e8b04a' -draw "rectangle 874,466 879,474" -draw "rectangle 919,478 924,485" -draw "rectangle 897,512 902,519" \) -compose over -composite \
  \( -size ${W}x${H} xc:none -fill 'rgba(232,176,74,0.55)' -draw "circle 876,470 876,482" -draw "circle 921,481 921,491" -blur 0x6 \) -compose screen -composite \
  \( -size 400x250 xc:none -fill 'rgba(120,150,180,0.10)' -draw "rectangle 0,150 400,175" -blur 0x8 -resize ${W}x${H}! \) -compose screen -composite \
  \( -size ${W}x${H} xc:none -fill '#0a1420' -draw "$(ridge 23 $W $H 690 320)" \) -compose over -composite \
  \( -size 400x250 xc:none -fill 'rgba(100,130,160,0.10)' -draw "rectangle 0,180 400,200" -blur 0x7 -resize ${W}x${H}! \) -compose screen -composite \
  \( -size ${W}x${H} xc:none -fill '#060b11' -draw "$(ridge 37 $W $H 830 220)" \) -compose over -composite \
  \( -size ${W}x${H} gradient:'rgba(7,13,20,0)'-'rgba(7,13,20,0.85)' \) -compose over -composite \
  -strip -sampling-factor 4:2:0 -quality 80 "$out/bg.jpg"

# --- logo.png: a gold rune emblem in a diamond, on transparency ---
convert -size 256x256 xc:none \
  \( -size 256x256 xc:none -fill none -stroke 'rgba(232,176,74,0.55)' -strokewidth 14 \
     -draw "polygon 128,18 238,128 128,238 18,128" -blur 0x10 \) -compose screen -composite \
  -fill '#0b1624' -stroke '#e8b04a' -strokewidth 8 -draw "polygon 128,22 234,128 128,234 22,128" \
  -fill none -stroke '#8a6a2e' -strokewidth 3 -draw "polygon 128,46 210,128 128,210 46,128" \
  -stroke '#f3d38a' -strokewidth 12 -draw "line 128,70 128,186" \
  -draw "line 128,96 166,72" -draw "line 128,96 90,72" -draw "line 128,150 164,182" -draw "line 128,150 92,182" \
  -fill '#f3d38a' -stroke none -draw "circle 128,128 128,138" \
  -resize 128x128 "${PNG_OPTS[@]}" "$out/logo.png"

# news art: 480x270, dark scene, gold light, quantised to keep the files small.
news() { # name seed sky-top sky-bottom glow-x glow-y glow-colour far-scene near-scene (MVG texts)
  local name="$1" seed="$2" top="$3" bottom="$4" gx="$5" gy="$6" glow="$7" back="$8" extra="$9"
  convert -size 480x270 gradient:"$top"-"$bottom" \
    \( -size 480x270 xc:none -draw "$(stars $seed 480 270 160)" \) -compose over -composite \
    \( -size 480x270 xc:none -fill "$glow" -draw "circle $gx,$gy $gx,$((gy + 70))" -blur 0x34 \) -compose screen -composite \
    \( -size 480x270 xc:none -draw "$back" \) -compose over -composite \
    \( -size 480x270 xc:none -fill 'rgba(22,40,62,1)' -draw "$(ridge $((seed + 1)) 480 270 170 150)" \) -compose over -composite \
    \( -size 480x270 xc:none -draw "$extra" \) -compose over -composite \
    \( -size 480x270 xc:none -fill '#08111b' -draw "$(ridge $((seed + 2)) 480 270 225 90)" \) -compose over -composite \
    -colors 96 "${PNG_OPTS[@]}" "$out/$name"
}
# 1: the mountain pass at dusk under a gold sun.
news news-1.png 101 '#1d2a44' '#3a2a2a' 300 96 'rgba(240,170,80,0.85)' \
  "fill #f2c36b circle 300,92 300,118" "fill none"
# 2: a standing stone with glowing runes.
news news-2.png 202 '#0f1f33' '#0b1522' 240 120 'rgba(70,190,170,0.45)' "fill none" \
  "fill #1a2a3c stroke #2a4058 stroke-width 2 polygon 210,220 222,76 240,58 262,72 272,220
   stroke #7fe3d0 stroke-width 3 line 240,90 240,130 line 240,104 254,92 line 240,150 228,164
   line 240,150 252,164 line 234,180 248,172"
# 3: a keep with torches on a ridge.
news news-3.png 303 '#141d33' '#24182a' 360 110 'rgba(200,120,190,0.35)' "fill none" \
  "fill #0f1a28 polygon 300,200 300,120 318,96 336,120 336,150 372,150 372,112 388,92 404,112 404,200
   fill #f0b050 rectangle 314,130 322,140 rectangle 384,120 392,130 rectangle 350,170 358,182
   fill rgba(240,176,80,0.25) circle 318,135 318,143 circle 388,125 388,133"

# --- avatar-default.webp: a hooded figure in a gold ring ---
convert -size 256x256 xc:none \
  -fill '#0f1c2c' -stroke '#c9973f' -strokewidth 10 -draw "circle 128,128 128,10" \
  -stroke none -fill '#1f3350' -draw "ellipse 128,112 46,54 0,360" \
  -fill '#1f3350' -draw "path 'M 46,236 C 60,170 92,150 128,150 C 164,150 196,170 210,236 Z'" \
  -fill '#0a1320' -draw "ellipse 128,118 28,34 0,360" \
  -fill '#e8b04a' -draw "circle 116,116 116,120" -draw "circle 140,116 140,120" \
  \( -size 256x256 xc:none -fill white -draw "circle 128,128 128,5" \) -compose dst-in -composite \
  -resize 128x128 -strip -quality 82 -define webp:method=6 "$out/avatar-default.webp"
