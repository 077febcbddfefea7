#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Ratios from a JSON run of float4_kernels_bench.

    build/bench/bench/float4_kernels_bench --benchmark_repetitions=5 \\
        --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \\
        --benchmark_format=json --benchmark_out=kernels.json
    python3 bench/float4_kernels_ratios.py kernels.json

Takes the fastest repetition of each benchmark (the least disturbed by other
load on the machine) and prints the time per element, the in-place passes
divided by it (1.0 = at the memory limit) and, for the library's forms, the
fastest peer divided by it (>= 1.0 = no slower than every build of GLM and
Eigen). Names: TevNormalizeSSE is the library's entry point, .SSE2 and .AVX
each implementation by itself; .avx2 marks the peers built with -mavx2.
"""
import collections
import json
import sys

PEERS = {
    "Normalize": ("GlmNormalize", "EigenNormalize"),
    "Homogenize": ("GlmHomogenize", "EigenHomogenize"),
    "Transform": ("GlmTransform", "EigenTransformInPlace", "EigenTransformOutOfPlace"),
}

runs = json.load(open(sys.argv[1]))["benchmarks"]
best = collections.defaultdict(lambda: float("inf"))
order = {}
for run in runs:
    if run.get("run_type") == "iteration" and "per_element" in run:
        best[run["run_name"]] = min(best[run["run_name"]], run["per_element"] * 1e9)
        order[run["run_name"]] = (run.get("family_index", 0), run.get("per_family_instance_index", 0))
best = dict(sorted(best.items(), key=lambda item: order[item[0]]))


def split(name):
    """'TevHomogenizeSSE.AVX/mixed_w/1024' -> ('TevHomogenizeSSE.AVX', '/mixed_w', '1024')"""
    parts = name.split("/")
    return parts[0], "".join("/" + p for p in parts[1:-1]), parts[-1]


for size in sorted({split(n)[2] for n in best}, key=int):
    plain = best["InPlacePass/" + size]
    fetched = best["InPlacePassPrefetched/" + size]
    print(f"\n{size} elements: in-place pass {plain:.3f} ns, with prefetch {fetched:.3f} ns per element")
    print(f"{'benchmark':38s} {'ns/elem':>8s} {'pass/it':>8s} {'pf-pass/it':>10s} {'peer/it':>8s}  fastest peer")
    for name, ns in best.items():
        base, variant, tail = split(name)
        if tail != size:
            continue
        peer = ""
        for group, others in PEERS.items():
            if base.startswith("Tev" + group):
                times = {o + s + variant: best[o + s + variant + "/" + size]
                         for o in others for s in ("", ".avx2") if o + s + variant + "/" + size in best}
                if times:
                    fastest = min(times, key=times.get)
                    peer = f"{times[fastest] / ns:8.2f}  {fastest}"
        print(f"{base + variant:38s} {ns:8.3f} {plain / ns:8.2f} {fetched / ns:10.2f} {peer}")
