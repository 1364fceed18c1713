#!/usr/bin/env bash
# Shows each of the editor's value dialogs under Xvfb and saves a PNG of the
# screen for each in the folder given (default build/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh xvfb xauth imagemagick
out=${1:-build/screenshots}
mkdir -p "$out"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVIX_SANITIZE=ON >/dev/null
cmake --build build/test --target dialog_screenshots -j2
registry_dir=$(mktemp -d)
trap 'rm -rf "$registry_dir"' EXIT
export TARVIX_REGISTRY_DIR="$registry_dir"
# The X11 platform plugin leaves D-Bus allocations behind at exit.
export ASAN_OPTIONS=detect_leaks=0
for dialog in boolean long double string variant binary options; do
  xvfb-run -a -s "-screen 0 640x480x24" env QT_QPA_PLATFORM=xcb \
    build/test/bin/dialog_screenshots "$dialog" "$out/$dialog.png"
  echo "$out/$dialog.png"
done
