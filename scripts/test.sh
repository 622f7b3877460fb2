#!/usr/bin/env bash
# Installs what is missing, builds Linkharbor and runs every test through CTest.
#   scripts/test.sh              the build in build/ (the one scripts/run.sh uses too)
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/ (give -R 'engine_|net_|download_|cli_downloadlanes':
#                                the tests that start no child process)
# Extra arguments go to ctest (for example: scripts/test.sh -R cli_).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

if [ "${1:-}" = "--sanitize" ]; then
    shift
    LH_BUILD_DIR=build-asan
    LH_CONFIGURE_ARGS=(-G Ninja -DLH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DLH_BUILD_BENCH=OFF)
elif [ "${1:-}" = "--tsan" ]; then
    shift
    LH_BUILD_DIR=build-tsan
    LH_CONFIGURE_ARGS=(-G Ninja -DLH_TSAN=ON -DCMAKE_BUILD_TYPE=Debug -DLH_BUILD_BENCH=OFF -DLH_BUILD_APP=OFF)
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/engine/tsan-qt.supp"
fi

lh_start_log test
lh_install_packages
lh_configure
lh_build "$LH_BUILD_DIR"

lh_stage "Running the tests"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$LH_BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
