#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and runs the whole test suite: release builds with g++ and clang,
# release builds with g++ 11, clang 15 and clang 16 (everything but the
# exhaustive sweeps and memcheck), debug builds under AddressSanitizer with UndefinedBehaviorSanitizer and under
# ThreadSanitizer (everything but the exhaustive sweeps), and Valgrind's
# memcheck over a fast subset of the release build's test executables, then a
# bounded run of every fuzz target.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" libclang-rt-14-dev libgtest-dev libgmock-dev valgrind \
    faketime g++-11 clang-15 clang-16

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
run_preset gcc-11
run_preset clang-15
run_preset clang-16
run_preset asan
run_preset tsan
# Reuses the release build made above.
echo "=== memcheck ==="
ctest --preset memcheck -j "$TEV_JOBS"
# A bounded run of every fuzz target from its seed corpus.
echo "=== fuzz ==="
"$TEV_ROOT/scripts/fuzz.sh" 20
