#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the benchmarks (preset bench) and runs each of them side by side with
# its references, as the README's tables were made. --build-only stops after
# the build, which CI uses to keep the benchmarks compiling.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" libbenchmark-dev libglm-dev libeigen3-dev libspdlog-dev

cd "$TEV_ROOT"
cmake --preset bench
cmake --build build/bench -j "$TEV_JOBS"
[ "${1:-}" = "--build-only" ] && exit 0

out=build/bench/results
mkdir -p "$out"
common=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true)
build/bench/bench/float4_kernels_bench "${common[@]}" --benchmark_format=json --benchmark_out="$out/kernels.json"
python3 bench/float4_kernels_ratios.py "$out/kernels.json"
build/bench/bench/half_bench "${common[@]}"
build/bench/bench/logging_bench "${common[@]}"
build/bench/bench/regions_bench "${common[@]}"
