#!/bin/sh
# Draws the application icon: a blue shield holding a list, with a green arrow that
# brings the list up to date. Drawn at 4x and reduced, one picture per size, then joined
# into the icon file. Needs ImageMagick.
#   resources/icon-source/draw-icon.sh   (from the repository root)
set -eu
out=$(dirname "$0")/..
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 192x192 xc:none \
  -fill '#0d3d7a' -stroke '#0d3d7a' -strokewidth 6 \
  -draw "path 'M 96,10 C 130,28 158,30 176,30 C 176,100 160,150 96,184 C 32,150 16,100 16,30 C 34,30 62,28 96,10 Z'" \
  -fill '#2f7fd8' -stroke none \
  -draw "path 'M 96,22 C 126,38 150,41 164,41 C 163,102 148,142 96,170 C 44,142 29,102 28,41 C 42,41 66,38 96,22 Z'" \
  -fill white \
  -draw "roundrectangle 50,58 142,74 6,6" \
  -draw "roundrectangle 50,88 142,104 6,6" \
  -draw "roundrectangle 50,118 112,134 6,6" \
  -fill '#1b8f3a' -stroke white -strokewidth 8 \
  -draw "circle 146,146 146,188" \
  -fill white -stroke none \
  -draw "polygon 136,120 156,120 156,146 170,146 146,172 122,146 136,146" \
  "$tmp/master.png"

for size in 48 32 16; do
  convert "$tmp/master.png" -filter Lanczos -resize ${size}x${size} -strip \
    "PNG32:$out/app-icon-$size.png"
done
convert "$out/app-icon-16.png" "$out/app-icon-32.png" "$out/app-icon-48.png" "$out/zodaraziz.ico"
