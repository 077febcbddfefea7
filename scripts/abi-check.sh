#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: fails when the library's ABI differs from any release's baseline,
# abi/tev_core-<version>.abi, in anything but added functions:
#   abidiff --no-added-syms --hd2 <staged headers> <baseline> <new library>
# Every release stays checked: a host built against 1.0.0 runs on this one.
# fails on any non-zero exit: 4 for a changed type layout (an added data
# member among them), 12 for an incompatible change such as a removed
# function or an inserted virtual function.
# abi-check.sh --baseline writes this version's baseline instead, when a
# release is cut (or with a new SONAME, when the ABI is broken deliberately
# and the older baselines go).
# Its output holds no path of the machine or checkout.
# Both read one build: g++ only (a clang build differs from a g++ baseline in
# ways that are no break), optimised with debug information (without it
# abidiff sees no layout), installed to a staging prefix so that only
# installed headers count as the interface.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" abigail-tools

version=$(sed -n 's/^project(tev_core VERSION \([0-9.]*\).*/\1/p' "$TEV_ROOT/CMakeLists.txt")
build=$TEV_ROOT/build/abi
cmake -S "$TEV_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=g++ -DTEV_BUILD_TESTS=OFF -DTEV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$TEV_JOBS" >/dev/null
rm -rf "$build/stage"
cmake --install "$build" --prefix "$build/stage" >/dev/null
headers=$build/stage/include
library=$(find "$build/stage" -name 'libtev_core.so.*.*' -type f | head -1)
[ -n "$library" ] || { echo "no staged libtev_core.so in $build/stage"; exit 1; }
comments=$(readelf -p .comment "$library" 2>/dev/null | grep -o 'GCC: .*\|clang version.*' || true)
if [ -z "$comments" ] || grep -q clang <<< "$comments"; then
    printf '%s was not built by g++ alone; the baseline is g++'"'"'s:\n%s\n' "$library" "$comments"
    exit 1
fi

if [ "${1:-}" = --baseline ]; then
    baseline=$TEV_ROOT/abi/tev_core-$version.abi
    # Locations stay in (short): abidiff --hd2 needs them to tell public
    # types from internal ones, and without them it reports no break at all.
    abidw --headers-dir "$headers" --no-corpus-path --no-comp-dir-path --short-locs \
          --type-id-style hash --out-file "$baseline" "$library"
    echo "wrote ${baseline#"$TEV_ROOT"/} ($(grep -c '<elf-symbol ' "$baseline") ELF symbols)"
    exit 0
fi
baselines=("$TEV_ROOT"/abi/tev_core-*.abi)
[ -f "${baselines[0]}" ] || { echo "no baseline; write one with scripts/abi-check.sh --baseline"; exit 1; }
failed=0
for baseline in "${baselines[@]}"; do
    name=${baseline#"$TEV_ROOT"/}
    status=0
    abidiff --no-added-syms --hd2 "$headers" "$baseline" "$library" >"$build/abidiff.txt" 2>&1 || status=$?
    if [ $status -ne 0 ]; then
        cat "$build/abidiff.txt"
        echo "ABI check FAILED: abidiff exit $status against $name."
        failed=1
    else
        added=$(abidiff --hd2 "$headers" "$baseline" "$library" 2>/dev/null | grep -c '^  \[A\]' || true)
        echo "ABI kept against $name ($added symbols added)"
    fi
done
if [ $failed -ne 0 ]; then
    echo "Revert the change, or break the ABI on purpose: new SONAME, then scripts/abi-check.sh --baseline."
    exit 1
fi
