#!/usr/bin/env bash
# Installs what is missing, makes a release build and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLH_BUILD_TESTS=OFF -DLH_BUILD_BENCH=OFF
cmake --build build-release -j "$(nproc)"
exec build-release/bin/linkharbor "$@"
