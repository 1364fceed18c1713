#!/usr/bin/env bash
# Builds everything (release, no sanitizers), registers the Tarvix library
# in a registry of the build tree (build/release/registry, which the editor
# started here uses; the user's own registry is left alone) and starts
# Corvane, opening FILE when one is given:
#
#     ./run.sh [FILE]
#
# Without a display it says so in one line, with how to run the editor, and
# exits with status 3 (the build and the registration are done all the same).
set -euo pipefail

# A relative FILE names a file in the caller's folder.
file=()
if [ $# -gt 0 ]; then
  case "$1" in
    /*) file=("$1") ;;
    *) file=("$(pwd)/$1") ;;
  esac
fi

cd "$(dirname "$0")"
bash scripts/ensure-packages.sh cmake ninja-build g++ qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev \
  pkg-config libre2-dev
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIX_TESTS=OFF >/dev/null
bash scripts/quiet-build.sh build/release
export TARVIX_REGISTRY_DIR="$(pwd)/build/release/registry"
build/release/bin/tarvix-regsvr "$(pwd)/build/release/lib/libtarvix.so.1" >/dev/null
echo "Built in build/release: bin/corvane (the editor), bin/cfbtool, bin/tarvix-regsvr,"
echo "  lib/libtarvix.so.1 (Tarvix) and lib/libtarvix-platform.so.1 (the platform)."
echo "Tarvix is registered in the build tree's registry ($TARVIX_REGISTRY_DIR), which the editor"
echo "  started here uses; your own registry is left alone."

program="$(pwd)/build/release/bin/corvane"
platform="${QT_QPA_PLATFORM:-}"
if { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; } || [ "$platform" = offscreen ] || [ "$platform" = minimal ]; then
  echo "run.sh: no display to show Corvane on (DISPLAY and WAYLAND_DISPLAY are unset); it is built and registered in $TARVIX_REGISTRY_DIR: run 'TARVIX_REGISTRY_DIR=$TARVIX_REGISTRY_DIR $program [FILE]' on a desktop, or the same under 'xvfb-run' without one." >&2
  exit 3
fi
exec "$program" "${file[@]}"
