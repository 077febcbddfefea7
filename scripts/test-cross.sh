#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library for every other target and runs the whole test suite on
# each: Linux i386 directly, Windows x86 and x64 under Wine, Linux aarch64,
# s390x, armhf and riscv64 under qemu. Then installs each target's package
# and builds the example host against it with the same toolchain file, as a
# host cross-building for that target would, and runs it with ctest. Ends
# with each target's ctest summary and the example's result.
#
# On a fresh Debian 12 machine, run as root it installs what is missing with
# apt-get; otherwise it prints the exact commands and stops.
# TEV_JOBS sets the build and test parallelism (default: all processors);
# TEV_CROSS_TARGETS limits the run to some of the presets.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TEV_ROOT/scripts/lib/consumer.sh"
read -r -a targets <<< "${TEV_CROSS_TARGETS:-linux-i386 windows-x86 windows-x64 linux-aarch64 linux-s390x linux-armhf linux-riscv64}"

# The versioned multilib and aarch64 compilers: the unversioned meta packages
# of the two conflict, and apt would remove one for the other.
packages=(cmake ninja-build libboost-dev googletest
          g++-12-multilib linux-libc-dev:i386
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64
          g++-12-aarch64-linux-gnu g++-12-s390x-linux-gnu g++-12-arm-linux-gnueabihf
          g++-12-riscv64-linux-gnu qemu-user python3 python3-pyelftools python3-pefile)

# Each Windows build tree has its own Wine prefix and so its own server.
stop_wine() {
    local t
    for t in "${targets[@]}"; do
        if [ -d "$TEV_ROOT/build/$t/wine/prefix" ]; then
            WINEPREFIX="$TEV_ROOT/build/$t/wine/prefix" wineserver -k 2>/dev/null || true
        fi
    done
}

tev_require_architecture i386
tev_require_packages "${packages[@]}"
trap stop_wine EXIT
cd "$TEV_ROOT"

# example_host TARGET: installs the target's build into a prefix, builds
# examples/ against it with the target's toolchain file and runs it there
# (in the library tree's Wine prefix on Windows).
example_host() {
    local t=$1
    local prefix="$TEV_ROOT/build/$t/prefix"
    rm -rf "$prefix"
    cmake --install "$TEV_ROOT/build/$t" --prefix "$prefix" >/dev/null || return 1
    TEV_WINEPREFIX="$TEV_ROOT/build/$t/wine/prefix" tev_example_host "$TEV_ROOT/build/$t-example" "$prefix" "$t"
}

declare -A summary seconds example
failed=0
mkdir -p "$TEV_ROOT/build"
# Under heavy parallel load Wine now and then fails to start a program at
# all; cmake/toolchains/wine-run.sh retries only that, never a failed test.
for t in "${targets[@]}"; do
    echo "=== $t ==="
    start=$SECONDS
    log="$TEV_ROOT/build/$t.ctest.log"
    rm -f "$log"
    if cmake --preset "$t" -DTEV_BUILD_TESTS=ON && cmake --build --preset "$t" -j "$TEV_JOBS"; then
        ctest --preset "$t" -j "$TEV_JOBS" 2>&1 | tee "$log" || true
        summary[$t]=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
        summary[$t]=${summary[$t]:-"ctest gave no summary"}
    else
        summary[$t]="did not build"
    fi
    grep -q ' 0 tests failed' <<< "${summary[$t]}" || failed=1
    rm -f "$log"
    if [ "${summary[$t]}" != "did not build" ] && example_host "$t"; then
        example[$t]="example ran"
    else
        example[$t]="example FAILED"
        failed=1
    fi
    seconds[$t]=$((SECONDS - start))
done

echo
echo "=== cross targets ==="
for t in "${targets[@]}"; do
    printf '%-14s %-50s %-15s %4ss\n' "$t" "${summary[$t]}" "${example[$t]}" "${seconds[$t]}"
done
exit $failed
