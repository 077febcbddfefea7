# SPDX-License-Identifier: Apache-2.0
# Shared by abi-baseline.sh and abi-check.sh: the one build the ABI is read
# from. g++ only (a clang build differs from a g++ baseline in ways that are
# no break), optimised with debug information (without it abidiff sees no
# layout), installed to a staging prefix so that only installed headers
# count as the interface.

TEV_ABI_BASELINE=$TEV_ROOT/abi/tev_core.abi

# tev_abi_build BUILD_DIR: builds and stages the library; sets TEV_ABI_LIBRARY
# and TEV_ABI_HEADERS.
tev_abi_build() {
    local build=$1
    cmake -S "$TEV_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_CXX_COMPILER=g++ -DTEV_BUILD_TESTS=OFF -DTEV_BUILD_BENCHMARKS=OFF >/dev/null
    cmake --build "$build" -j "$TEV_JOBS" >/dev/null
    rm -rf "$build/stage"
    cmake --install "$build" --prefix "$build/stage" >/dev/null
    TEV_ABI_HEADERS=$build/stage/include
    TEV_ABI_LIBRARY=$(find "$build/stage" -name 'libtev_core.so.*.*' -type f | head -1)
    [ -n "$TEV_ABI_LIBRARY" ] || { echo "no staged libtev_core.so in $build/stage"; return 1; }
}

# tev_abi_require_gcc LIBRARY: fails unless every compiler recorded in the
# library is GCC.
tev_abi_require_gcc() {
    local comments
    comments=$(readelf -p .comment "$1" 2>/dev/null | grep -o 'GCC: .*\|clang version.*' || true)
    if [ -z "$comments" ] || grep -q clang <<< "$comments"; then
        echo "$1 was not built by g++ alone; the baseline is g++'s:"
        printf '  %s\n' "$comments"
        return 1
    fi
}
