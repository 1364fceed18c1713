#!/usr/bin/env bash
# Builds the Debian packages from this checkout and checks them with lintian:
#
#     scripts/build-packages.sh [OUTPUT_FOLDER]
#
# The packages (*.deb) and lintian's report (lintian.txt) land in
# OUTPUT_FOLDER (default build/packages). The build runs in a copy of the
# tracked files, so the checkout gets no build folders; lintian's errors
# make it fail. Root is needed only to install the build's dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh dpkg-dev debhelper dh-python fakeroot lintian cmake ninja-build g++ python3 qt6-base-dev \
  pkg-config libre2-dev
out=$(realpath -m "${1:-build/packages}")
mkdir -p "$out"
# A copy of the tracked files at a fixed place (so that ccache, when
# present, finds its objects again from one run to the next).
work=$(pwd)/build/debian
rm -rf "$work"
mkdir -p "$work/tarvix"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/tarvix"
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$work"
fi
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
( cd "$work/tarvix" && DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -b -us -uc ) \
  > "$out/build.log" 2>&1 || { tail -20 "$out/build.log" | cut -c1-300 >&2; echo "build-packages.sh: the build failed; see $out/build.log" >&2; exit 1; }
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
lintian --fail-on error --info "$out"/*.changes > "$out/lintian.txt" 2>&1 && status=0 || status=$?
cat "$out/lintian.txt"
ls "$out"/*.deb
exit $status
