#!/usr/bin/env bash
# Builds and runs the whole test suite: release builds with g++ and clang, and
# a debug build under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# concurrency tests under ThreadSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" clang libgtest-dev libgmock-dev binutils

cd "$TEV_ROOT"
run_preset() {
    local preset=$1
    echo "=== $preset ==="
    cmake --preset "$preset" -DTEV_BUILD_TESTS=ON
    cmake --build --preset "$preset" -j "$TEV_JOBS"
    ctest --preset "$preset" -j "$TEV_JOBS"
}
run_preset release
run_preset clang
run_preset asan
run_preset tsan
