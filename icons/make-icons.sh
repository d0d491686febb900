#!/usr/bin/env bash
# Draws the program icon with ImageMagick and writes it in every size the program and the
# desktop use (qel-<N>.png), plus the page's copy (ui/icon.png, 256 pixels). The PNGs are kept
# in the repository; run this only to change the icon.
#
# The drawing, in the page's colours: a rounded square in a night-blue gradient with a gold
# rim, on it a paper-coloured archive box whose front carries a bronze "Q" made of a ring and a
# short tail, all shapes (no font needed).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

S=1024
convert -size ${S}x${S} xc:none \
  \( -size ${S}x${S} gradient:'#2e3b57-#0d1118' \) \
  \( -size ${S}x${S} xc:none -fill white -draw "roundrectangle 48,48 975,975 210,210" \) \
  -delete 0 -compose CopyOpacity -composite \
  -compose Over -fill none -stroke 'rgba(220,185,99,0.75)' -strokewidth 14 \
  -draw "roundrectangle 62,62 961,961 198,198" "$work/base.png"

# The box: a lid and a body with rounded corners, the lid a little wider.
convert -size ${S}x${S} xc:none \
  -fill 'rgba(0,0,0,0.18)' -draw "roundrectangle 226,318 798,840 56,56" \
  -fill '#fffdf8' -draw "roundrectangle 206,250 818,380 40,40" \
  -fill '#f1e8d6' -draw "roundrectangle 236,400 788,810 52,52" \
  "$work/box.png"

# The "Q" on the box front, in bronze.
convert -size ${S}x${S} xc:none \
  -stroke '#8a6420' -strokewidth 58 -fill none -draw "circle 512,598 512,466" \
  -stroke '#8a6420' -strokewidth 64 -draw "line 560,646 650,740" \
  "$work/q.png"

convert "$work/base.png" "$work/box.png" -composite "$work/q.png" -composite "$work/icon.png"

for n in 16 20 22 24 28 32 40 48 56 64 72 80 96 128 256 512; do
  convert "$work/icon.png" -filter Lanczos -resize ${n}x${n} -strip \
    -define png:exclude-chunks=date,time PNG32:"qel-$n.png"
done
cp qel-256.png ../ui/icon.png
