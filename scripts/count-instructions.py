#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Guest instructions per element of one call, counted under qemu-user.

No processor of the cross targets runs here, so their speed cannot be timed.
What can be measured is how many guest instructions a call executes: qemu
logs every block it translates (with its instructions) and every block it
executes, and with block chaining off every execution is logged. The sum of
the executed blocks' lengths is the program's instruction count. The
program runs twice, once with "call" and once with "skip" as its last
argument; it must do the same in both except the measured call, and give its
results a use whose cost does not depend on their values. The difference,
divided by the number of elements, is the figure. It stands in for time:
it counts instructions, not cycles, and knows nothing of caches, latencies
or how wide the processor issues.

  count-instructions.py run [--target T] [--elements N] -- PROGRAM ARGS...
  count-instructions.py check [--build DIR]
  count-instructions.py half [--build DIR]
  count-instructions.py float4 [--build DIR]

"check" counts an assembly loop of exactly four instructions per element and
fails unless the counter says 4.00. "half" builds bench/HalfInstructionCount
.cpp with the cross compiler against the library of a linux-aarch64 build
(default build/linux-aarch64) and prints the table of the half conversions;
"float4" does the same with bench/Float4InstructionCount.cpp for the batch
float4 kernels beside Eigen's.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# qemu name and Debian cross triple of each target.
TARGETS = {
    "aarch64": ("aarch64", "aarch64-linux-gnu"),
    "armhf": ("arm", "arm-linux-gnueabihf"),
    "riscv64": ("riscv64", "riscv64-linux-gnu"),
    "s390x": ("s390x", "s390x-linux-gnu"),
}

INSTRUCTION = re.compile(r"^0x([0-9a-f]+):")
TRACE = re.compile(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/")


def count_log(path):
    """The executed instructions of one qemu log of in_asm,exec,nochain."""
    sizes = {}  # block start address -> instructions, as last translated
    total = 0
    start = None
    length = 0
    with open(path, "r", errors="replace") as log:
        for line in log:
            if line.startswith("IN:"):
                start, length = None, 0
                continue
            m = INSTRUCTION.match(line)
            if m:
                if start is None:
                    start = int(m.group(1), 16)
                length += 1
                continue
            if start is not None and not line.strip():
                sizes[start] = length
                start, length = None, 0
                continue
            m = TRACE.match(line)
            if m:
                if start is not None:
                    sizes[start] = length
                    start, length = None, 0
                pc = int(m.group(1), 16)
                if pc not in sizes:
                    raise SystemExit(f"count-instructions: block at {pc:#x} executed but never translated")
                total += sizes[pc]
    return total


def run_counted(target, argv):
    qemu, triple = TARGETS[target]
    sysroot = f"/usr/{triple}"
    with tempfile.TemporaryDirectory(prefix="count-instructions-") as tmp:
        log = os.path.join(tmp, "qemu.log")
        # Symbols bound at load time: otherwise the first call through the
        # procedure linkage table runs the dynamic linker's lookup, which the
        # run without the call never does.
        cmd = [f"qemu-{qemu}", "-L", sysroot, "-E", f"LD_LIBRARY_PATH={sysroot}/lib", "-E", "LD_BIND_NOW=1",
               "-d", "in_asm,exec,nochain", "-D", log] + argv
        result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.stderr.write(result.stderr)
            raise SystemExit(f"count-instructions: {' '.join(argv)} exited with {result.returncode}")
        return count_log(log), result.stdout.strip()


def per_element(target, argv, elements):
    """Instructions per element of the call, and the two runs' outputs."""
    called, out_call = run_counted(target, argv + ["call"])
    setup, out_setup = run_counted(target, argv + ["skip"])
    return (called - setup) / elements, out_call, out_setup


def build_program(build, source, name, extra=()):
    lib = os.path.join(build, "libtev_core.so")
    if not os.path.exists(lib):
        raise SystemExit(f"count-instructions: no {lib}; build the linux-aarch64 preset first")
    exe = os.path.join(build, name)
    src = os.path.join(ROOT, "bench", source)
    # The library's own compiler and flags (g++ 12 -O2, no contraction).
    subprocess.run(["aarch64-linux-gnu-g++-12", "-O2", "-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                    "-ffp-contract=off", "-I", os.path.join(ROOT, "include"), "-I", os.path.join(ROOT, "src")]
                   + list(extra)
                   + [src, "-L", build, "-ltev_core", f"-Wl,-rpath,{os.path.abspath(build)}", "-o", exe],
                   check=True)
    return exe


def build_half_program(build):
    return build_program(build, "HalfInstructionCount.cpp", "half_instruction_count")


def cmd_run(args):
    argv = args.program
    if argv and argv[0] == "--":
        argv = argv[1:]
    if not argv:
        raise SystemExit("count-instructions: no program given")
    figure, _, _ = per_element(args.target, argv, args.elements)
    print(f"{figure:.2f}")


def cmd_check(args):
    exe = build_half_program(args.build)
    figure, _, _ = per_element("aarch64", [exe, "loop4"], 8192)
    print(f"loop of 4 instructions per element: counted {figure:.3f}")
    if abs(figure - 4.0) > 0.01:
        raise SystemExit("count-instructions: the counter is off")


def cmd_half(args):
    exe = build_half_program(args.build)
    n = 8192
    rows = []

    def measure(label, argv):
        figure, _, _ = per_element("aarch64", [exe] + argv, n)
        rows.append((label, figure))
        print(f"{label:<44} {figure:7.2f}", flush=True)

    print(f"linux-aarch64, instructions per element, one call over {n} elements, set-up subtracted")
    for data in ("clean", "overflow", "image"):
        measure(f"FloatToHalf portable, {data}", ["to-half", "portable", data])
        measure(f"FloatToHalf NEON, {data}", ["to-half", "neon", data])
    measure("plain FCVTN/FCVTN2 loop", ["plain-to-half"])
    for data in ("clean", "image"):
        measure(f"HalfToFloat portable, {data}", ["to-float", "portable", data])
        measure(f"HalfToFloat NEON, {data}", ["to-float", "neon", data])
    measure("plain FCVTL/FCVTL2 loop", ["plain-to-float"])
    for data in ("clean", "image"):
        measure(f"half(float) per value, {data}", ["per-value-to-half", "in-use", data])
        measure(f"float(half) per value, {data}", ["per-value-to-float", "in-use", data])
    for data in ("clean", "image"):
        measure(f"half(float) by scalar FCVT, {data}", ["scalar-instruction-to-half", "in-use", data])
        measure(f"float(half) by scalar FCVT, {data}", ["scalar-instruction-to-float", "in-use", data])


def cmd_float4(args):
    # Eigen is header-only; its headers serve the cross compiler as they are.
    exe = build_program(args.build, "Float4InstructionCount.cpp", "float4_instruction_count",
                        ["-isystem", "/usr/include/eigen3"])
    print("linux-aarch64, instructions per element, one call over 8192 float4, set-up subtracted")
    for case in ("normalize", "normalize-sse", "neon-normalize-sse", "normalize-fast-sse", "eigen-normalize",
                 "eigen-normalize-each",
                 "homogenize", "homogenize-sse", "transform", "transform-sse", "eigen-transform",
                 "eigen-transform-each"):
        figure, _, _ = per_element("aarch64", [exe, case], 8192)
        print(f"{case:<44} {figure:7.2f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run", help="count one program")
    run.add_argument("--target", choices=sorted(TARGETS), default="aarch64")
    run.add_argument("--elements", type=int, default=8192)
    run.add_argument("program", nargs=argparse.REMAINDER)
    run.set_defaults(func=cmd_run)
    default_build = os.path.join(ROOT, "build", "linux-aarch64")
    for name, func in (("check", cmd_check), ("half", cmd_half), ("float4", cmd_float4)):
        p = sub.add_parser(name)
        p.add_argument("--build", default=default_build)
        p.set_defaults(func=func)
    args = parser.parse_args()
    args.func(args)


if __name__ == "__main__":
    main()
