#!/usr/bin/env bash
# Builds and runs the whole test suite (a Release build). VORTANE_BUILD_DIR (default build)
# and CXX choose where and with which compiler; VORTANE_WERROR=ON makes every warning an
# error, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
dir=${VORTANE_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTANE_WERROR="${VORTANE_WERROR:-OFF}"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
