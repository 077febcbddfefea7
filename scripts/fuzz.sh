#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a fixed time on a copy of
# its seed corpus, printing the executions per target; then the logging life
# oracle for the same time on random seeds, in the AddressSanitizer test
# build. Fails on any crash, broken invariant, leak, timeout, out-of-memory
# or failing round.
#
#   scripts/fuzz.sh                 20 s per target, one process each (CI)
#   scripts/fuzz.sh 600 4           600 s per target, 4 processes each
#   scripts/fuzz.sh 60 1 regions    only the named targets
#
# The committed corpus (fuzz/corpus/<target>) is never written; each run works
# on a fresh copy under build/fuzz/runs/<target>, where crash inputs land too.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev libgtest-dev

seconds=${1:-20}
processes=${2:-1}
targets=(half regions logging)
if [ $# -gt 2 ]; then
    targets=("${@:3}")
fi

cd "$TEV_ROOT"
cmake --preset fuzz
cmake --build --preset fuzz -j "$TEV_JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
for target in "${targets[@]}"; do
    work="$TEV_ROOT/build/fuzz/runs/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp -R "$TEV_ROOT/fuzz/corpus/$target/." "$work/corpus/"

    args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix="$work/artifacts/")
    if [ "$processes" -gt 1 ]; then
        args+=(-fork="$processes")
    fi
    echo "=== fuzz $target: ${seconds} s, $processes process(es) ==="
    if (cd "$work" && "$TEV_ROOT/build/fuzz/fuzz/fuzz_$target" "${args[@]}" corpus) >"$work/log" 2>&1; then
        result=ok
    else
        result=FAILED
        status=1
    fi
    # One process reports its final count; fork mode reports running totals.
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    if [ "$processes" -gt 1 ] || [ -z "$executions" ]; then
        executions=$(sed -n 's/^#\([0-9][0-9]*\):.*/\1/p' "$work/log" | tail -n 1)
    fi
    if [ "$result" = FAILED ] || ls "$work/artifacts" | grep -q .; then
        result=FAILED
        status=1
        grep -E 'INVARIANT BROKEN|ERROR:|SUMMARY:' "$work/log" | head -n 20 || true
        echo "log: $work/log; inputs: $work/artifacts"
    fi
    summary+=("$(printf '%-8s %14s executions  %s' "$target" "${executions:-?}" "$result")")
done

# The logging life oracle: random seeds for the same time (the fuzz preset
# builds no tests). A failing round prints the settings that repeat it.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$TEV_JOBS" --target log_life_oracle_test
oracle_log="$TEV_ROOT/build/fuzz/runs/life-oracle.log"
mkdir -p "$TEV_ROOT/build/fuzz/runs"
echo "=== life oracle: ${seconds} s, random seeds ==="
if TEV_ORACLE_SEED=random TEV_ORACLE_SECONDS="$seconds" TEV_ORACLE_KEEP="$TEV_ROOT/build/fuzz/runs/life-oracle" \
    "$TEV_ROOT/build/asan/tests/logging/log_life_oracle_test" >"$oracle_log" 2>&1; then
    result=ok
else
    result=FAILED
    status=1
    grep -E 'FAILED|repeat it with|life oracle \(root\)' "$oracle_log" | head -n 20 || true
    echo "log: $oracle_log"
fi
summary+=("$(printf '%-8s %14s rounds      %s' oracle "$(grep -c '^life oracle: seed' "$oracle_log" || true)" "$result")")

echo "=== fuzz summary (${seconds} s per target, $processes process(es) each) ==="
printf '%s\n' "${summary[@]}"
exit $status
