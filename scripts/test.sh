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
    faketime logrotate g++-11 clang-15 clang-16

cd "$TEV_ROOT"
mkdir -p build
# Each configuration is a workflow preset (CMakePresets.json): configure,
# build, test; memcheck reuses the release build.
export CMAKE_BUILD_PARALLEL_LEVEL=$TEV_JOBS CTEST_PARALLEL_LEVEL=$TEV_JOBS
passed=0 failed=0 ran=()
for workflow in release clang gcc-11 clang-15 clang-16 asan tsan memcheck; do
    echo "=== $workflow ==="
    ran+=("$workflow")
    log=build/test-$workflow.log
    cmake --workflow --preset "$workflow" 2>&1 | tee "$log" || true
    # ctest's summary, "..% tests passed, F tests failed out of T"; none (a
    # configuration that did not build) counts as one failure.
    line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
        failed=$((failed + BASH_REMATCH[1]))
    else
        echo "=== $workflow: did not build, or ctest gave no summary ==="
        failed=$((failed + 1))
    fi
done
# A bounded run of every fuzz target from its seed corpus.
echo "=== fuzz ==="
ran+=(fuzz)
if "$TEV_ROOT/scripts/fuzz.sh" 20; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

echo "configurations: ${ran[*]}"
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
