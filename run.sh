#!/usr/bin/env bash
# Builds everything (release, no sanitizers), registers the Tarvix library
# for the user who runs it (in that user's registry, so that the editor and
# other clients find it) and shows what was built.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/ensure-packages.sh cmake ninja-build g++ qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIX_TESTS=OFF >/dev/null
cmake --build build/release
build/release/bin/tarvix-regsvr "$(pwd)/build/release/lib/libtarvix.so"
echo
echo "Built in build/release:"
find build/release/bin build/release/lib -maxdepth 1 -type f -perm -u+x 2>/dev/null | sort | sed 's/^/  /'
