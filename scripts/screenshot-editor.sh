#!/usr/bin/env bash
# Runs the real Corvane under Xvfb with a registry of its own and saves
# pictures of the screen in the folder given (default build/screenshots):
#   editor-lo-doc.png  the corpus's LibreOffice document, its tree expanded
#                      and the root storage's streams listed;
#   editor-msi.png     the corpus's installer package with its non-Latin
#                      stream names, sorted by name;
#   binary-worddocument.png
#                      View Binary on the LibreOffice document's
#                      WordDocument stream (the list row found by typing its
#                      name, then Ctrl+H).
#   hexview-worddocument.png
#                      the same under the openbox window manager on a larger
#                      screen, Edit ticked, the cursor sent to offset 0x28
#                      with Go to Offset, the six bytes before it selected
#                      backwards and the decode panel showing the bytes at
#                      the cursor (the text "Caolan80").
# The clicks and keys are sent with xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --session ]; then
  # Inside one X session: start the editor on FILE, act, save PNG.
  file=$2 png=$3 actions=$4 manager=${5:-}
  if [ -n "$manager" ]; then
    openbox &
    sleep 1
  fi
  build/release/bin/corvane "$file" &
  editor=$!
  trap 'kill "$editor" 2>/dev/null || true' EXIT
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Corvane - ' | head -1)
  xdotool windowmove "$window" 0 0 windowsize "$window" 900 560 windowfocus "$window"
  # Keys go to the window given, or, under a window manager, to the active
  # window (the editor, then the dialog it opens).
  target=(--window "$window")
  if [ -n "$manager" ]; then
    xdotool windowactivate --sync "$window"
    target=()
  fi
  sleep 1
  for action in $actions; do
    case "$action" in
      # Click the root node's label (below the 27-pixel top panel).
      root) xdotool mousemove --window "$window" 60 38 click 1 ;;
      expand) xdotool key "${target[@]}" Right ;;
      # Click the "Name" column's header.
      sort) xdotool mousemove --window "$window" 210 38 click 1 ;;
      # Move the focus on to the next control (from the tree to the list).
      tab) xdotool key "${target[@]}" Tab ;;
      # Type a row's name: the list selects the row it starts.
      find:*) xdotool type "${target[@]}" "${action#find:}" ;;
      hex) xdotool key "${target[@]}" ctrl+h ;;
      # In the hex view (the active window): tick Edit, go to an offset,
      # select bytes backwards with Shift+Left.
      edit) xdotool key alt+e ;;
      goto:*) xdotool key ctrl+g; sleep 0.5; xdotool key ctrl+a; xdotool type "${action#goto:}"; xdotool key Return ;;
      back:*) for _ in $(seq "${action#back:}"); do xdotool key shift+Left; done ;;
    esac
    sleep 0.5
  done
  sleep 1
  import -window root "$png"
  exit 0
fi

bash scripts/ensure-packages.sh cmake ninja-build g++ qt6-base-dev xvfb xauth imagemagick xdotool openbox
out=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$out"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIX_TESTS=OFF >/dev/null
cmake --build build/release --target corvane tarvix tarvix-regsvr -j2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARVIX_REGISTRY_DIR="$work/registry"
mkdir -p "$TARVIX_REGISTRY_DIR"
build/release/bin/tarvix-regsvr "$(pwd)/build/release/lib/libtarvix.so.1" >/dev/null
# The real files the tests read, from the checkout.
corpus=tests/data/corpus
doc=$(ls "$corpus"/real/lo-*.doc | head -1)
cp "$doc" "$corpus/real/msi-basic.msi" "$work/"
chmod u+w "$work"/*
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 900x560x24" bash "$0" --session "$work/$(basename "$doc")" "$out/editor-lo-doc.png" "root expand"
echo "$out/editor-lo-doc.png"
xvfb-run -a -s "-screen 0 900x560x24" bash "$0" --session "$work/msi-basic.msi" "$out/editor-msi.png" "root sort"
echo "$out/editor-msi.png"
xvfb-run -a -s "-screen 0 900x560x24" bash "$0" --session "$work/$(basename "$doc")" "$out/binary-worddocument.png" \
  "root tab find:WordDocument hex"
echo "$out/binary-worddocument.png"
xvfb-run -a -s "-screen 0 1100x700x24" bash "$0" --session "$work/$(basename "$doc")" "$out/hexview-worddocument.png" \
  "root tab find:WordDocument hex edit goto:28 back:6" openbox
echo "$out/hexview-worddocument.png"
