#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs them all. Tests never touch the user's registry: they run with a
# temporary TARVIX_REGISTRY_DIR.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/ensure-packages.sh cmake ninja-build g++ qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev \
  python3 python3-olefile python3-pytest python3-setuptools python3-pip libgsf-bin p7zip-full groff-base ccache \
  pkg-config python3-venv desktop-file-utils appstream shared-mime-info strace libre2-dev
# ccache keeps compiled objects between runs (and between checkouts).
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVIX_SANITIZE=ON \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/test
registry_dir=$(mktemp -d)
trap 'rm -rf "$registry_dir"' EXIT
export TARVIX_REGISTRY_DIR="$registry_dir"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/test --output-on-failure -j"$(nproc)"
