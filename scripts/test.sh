#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and runs the whole test suite: release builds with g++ and clang,
# release builds with g++ 11, clang 15 and clang 16 (everything but the
# exhaustive sweeps and memcheck), debug builds under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer (everything but the
# exhaustive sweeps), and Valgrind's memcheck over a fast subset of the
# release build's test executables, then a bounded run of every fuzz target.
# Every configuration runs even when one before it fails. The last two lines
# are the verdict: the configurations that ran, then "tests: N passed, M
# failed" summed over their ctest runs, where the fuzz run and a
# configuration that does not build count as one test each.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev libgtest-dev libgmock-dev valgrind \
    faketime g++-11 clang-15 clang-16

cd "$TEV_ROOT"
mkdir -p build
passed=0 failed=0 ran=()
# count NAME COMMAND...: runs a ctest command and adds its summary line
# ("..% tests passed, F tests failed out of T") to the totals; no summary
# counts as one failure.
count() {
    local name=$1 log="build/test-$1.log" line
    shift
    ran+=("$name")
    "$@" 2>&1 | tee "$log" || true
    line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
        failed=$((failed + BASH_REMATCH[1]))
    else
        echo "=== $name: ctest gave no summary ==="
        failed=$((failed + 1))
    fi
}
run_preset() {
    local preset=$1
    echo "=== $preset ==="
    if cmake --preset "$preset" -DTEV_BUILD_TESTS=ON && cmake --build --preset "$preset" -j "$TEV_JOBS"; then
        count "$preset" ctest --preset "$preset" -j "$TEV_JOBS"
    else
        echo "=== $preset: did not build ==="
        ran+=("$preset")
        failed=$((failed + 1))
    fi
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
count memcheck ctest --preset memcheck -j "$TEV_JOBS"
# A bounded run of every fuzz target from its seed corpus.
echo "=== fuzz ==="
ran+=(fuzz)
if "$TEV_ROOT/scripts/fuzz.sh" 20; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

echo "configurations: ${ran[*]}"
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
