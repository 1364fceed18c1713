#!/usr/bin/env bash
# Builds the CMake tree BUILD_DIR, showing its progress in a few lines
# instead of one per step; the whole output goes to BUILD_DIR/build.log.
# A failed build prints the lines that say why and exits with its status.
#
#     scripts/quiet-build.sh BUILD_DIR [cmake --build options...]
set -uo pipefail
build=${1:?usage: scripts/quiet-build.sh BUILD_DIR [options]}
shift
log="$build/build.log"
echo "Building in $build (the whole output: $log) ..."
# Ninja's status line is "[done/total] what"; one line per fifth of the way.
NINJA_STATUS="[%f/%t] " cmake --build "$build" "$@" 2>&1 | tee "$log" | awk '
  match($0, /^\[([0-9]+)\/([0-9]+)\]/) {
    split(substr($0, 2, RLENGTH - 2), n, "/")
    step = int(n[1] * 5 / n[2])
    if (step > shown) { shown = step; printf "  %3d%% (%d of %d steps)\n", step * 20, n[1], n[2]; fflush() }
  }'
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  echo "The build failed; what went wrong:" >&2
  grep -E -A3 "error|FAILED" "$log" | head -40 >&2
  echo "(the whole output: $log)" >&2
  exit "$status"
fi
