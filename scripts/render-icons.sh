#!/usr/bin/env bash
# Renders share/linkharbor.svg into the PNG sizes of the hicolor icon theme
# (share/icons/hicolor/NxN/apps/linkharbor.png). Run it after changing the SVG and
# commit the PNGs; the build only copies them. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
for size in 16 22 24 32 48 64 128 256; do
    dir="share/icons/hicolor/${size}x${size}/apps"
    mkdir -p "$dir"
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio share/linkharbor.svg -o "$dir/linkharbor.png"
done
