#!/usr/bin/env bash
# Builds the library for every other target and runs the whole test suite on
# each: Linux i386 directly, Windows x86 and x64 under Wine, Linux aarch64
# under qemu. Ends with each target's ctest summary.
#
# On a fresh Debian 12 machine, run as root it installs what is missing with
# apt-get; otherwise it prints the exact commands and stops.
# TEV_JOBS sets the build and test parallelism (default: all processors);
# TEV_CROSS_TARGETS limits the run to some of the presets.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${TEV_JOBS:-$(nproc 2>/dev/null || echo 2)}
read -r -a targets <<< "${TEV_CROSS_TARGETS:-linux-i386 windows-x86 windows-x64 linux-aarch64}"

# The versioned multilib and aarch64 compilers: the unversioned meta packages
# of the two conflict, and apt would remove one for the other.
packages=(cmake ninja-build libboost-dev googletest
          g++-12-multilib linux-libc-dev:i386
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64
          g++-12-aarch64-linux-gnu qemu-user)

require_packages() {
    local missing=() pkg need_i386=0
    dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
    for pkg in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        if [ $need_i386 -eq 1 ]; then
            echo "Adding the i386 architecture"
            dpkg --add-architecture i386
        fi
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Install them with:" >&2
        [ $need_i386 -eq 1 ] && echo "  sudo dpkg --add-architecture i386" >&2
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
}

# Each Windows build tree has its own Wine prefix and so its own server.
stop_wine() {
    local t
    for t in "${targets[@]}"; do
        if [ -d "$root/build/$t/wine/prefix" ]; then
            WINEPREFIX="$root/build/$t/wine/prefix" wineserver -k 2>/dev/null || true
        fi
    done
}

require_packages
trap stop_wine EXIT
cd "$root"

declare -A summary seconds
failed=0
mkdir -p "$root/build"
for t in "${targets[@]}"; do
    echo "=== $t ==="
    start=$SECONDS
    log="$root/build/$t.ctest.log"
    rm -f "$log"
    if cmake --preset "$t" -DTEV_BUILD_TESTS=ON && cmake --build --preset "$t" -j "$jobs"; then
        ctest --preset "$t" -j "$jobs" 2>&1 | tee "$log" || true
        summary[$t]=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
        summary[$t]=${summary[$t]:-"ctest gave no summary"}
    else
        summary[$t]="did not build"
    fi
    grep -q ' 0 tests failed' <<< "${summary[$t]}" || failed=1
    rm -f "$log"
    seconds[$t]=$((SECONDS - start))
done

echo
echo "=== cross targets ==="
for t in "${targets[@]}"; do
    printf '%-14s %-50s %4ss\n' "$t" "${summary[$t]}" "${seconds[$t]}"
done
exit $failed
