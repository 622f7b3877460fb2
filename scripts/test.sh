#!/usr/bin/env bash
# Installs what is missing, builds Linkharbor and runs every test through CTest.
#   scripts/test.sh              the build in build/ (the one scripts/run.sh uses too)
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
# Extra arguments go to ctest (for example: scripts/test.sh -R cli_).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

if [ "${1:-}" = "--sanitize" ]; then
    shift
    LH_BUILD_DIR=build-asan
    LH_CONFIGURE_ARGS=(-G Ninja -DLH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DLH_BUILD_BENCH=OFF)
fi

lh_start_log test
lh_install_packages
lh_configure
lh_build "$LH_BUILD_DIR"

lh_stage "Running the tests"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$LH_BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
