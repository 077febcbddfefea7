#!/usr/bin/env python3
"""Ratios from a JSON run of float4_kernels_bench.

    build/bench/bench/float4_kernels_bench --benchmark_repetitions=10 \\
        --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05 \\
        --benchmark_format=json --benchmark_out=kernels.json
    python3 bench/float4_kernels_ratios.py kernels.json

Takes the fastest repetition of each benchmark (the least disturbed by other
load on the machine) and prints the time per element, the in-place passes
divided by it (1.0 = at the limit) and, for the library's forms, the faster
comparison divided by it (>= 1.0 = no slower than GLM and Eigen).
"""
import collections
import json
import sys

GROUPS = {
    "Normalize": ("GlmNormalize", "EigenNormalize"),
    "Homogenize": ("GlmHomogenize", "EigenHomogenize"),
    "Transform": ("GlmTransform", "EigenTransformInPlace", "EigenTransformOutOfPlace"),
}

runs = json.load(open(sys.argv[1]))["benchmarks"]
best = collections.defaultdict(lambda: float("inf"))
order = {}
for run in runs:
    if run.get("run_type") == "iteration":
        best[run["run_name"]] = min(best[run["run_name"]], run["per_element"] * 1e9)
        order[run["run_name"]] = (run.get("family_index", 0), run.get("per_family_instance_index", 0))
best = dict(sorted(best.items(), key=lambda item: order[item[0]]))

for size in ("1024", "4194304"):
    plain = best["InPlacePass/" + size]
    fetched = best["InPlacePassPrefetched/" + size]
    print(f"\n{size} elements: in-place pass {plain:.3f} ns, with prefetch {fetched:.3f} ns per element")
    print(f"{'benchmark':34s} {'ns/elem':>8s} {'pass/it':>8s} {'pf-pass/it':>10s} {'rival/it':>9s}")
    for name, ns in best.items():
        base, _, tail = name.rpartition("/")
        if tail != size:
            continue
        rival = ""
        for group, others in GROUPS.items():
            if base.startswith("Tev" + group):
                variant = base[len("Tev" + group):]
                variant = variant[variant.index("/"):] if "/" in variant else ""
                times = [best[o + variant + "/" + size] for o in others if o + variant + "/" + size in best]
                if times:
                    rival = f"{min(times) / ns:9.2f}"
        print(f"{base:34s} {ns:8.3f} {plain / ns:8.2f} {fetched / ns:10.2f} {rival:>9s}")
