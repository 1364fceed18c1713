#!/usr/bin/env bash
# Renders Corvane's icon (editor/icons/corvane.svg) into the PNG sizes of the
# hicolor icon theme, editor/icons/corvane-SIZE.png. Run it after changing
# the drawing and commit the pictures with it; the build installs them as
# they are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh librsvg2-bin
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" editor/icons/corvane.svg -o "editor/icons/corvane-$size.png"
done
