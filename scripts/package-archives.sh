#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: the CPack archives. For each target (default: linux windows-x86
# windows-x64; TEV_ARCHIVE_TARGETS picks some) builds the library alone in
# build/package-<target>, runs cpack, checks that the archive holds what a
# consumer needs, unpacks it and builds the example host against the unpacked
# copy. The example is run natively on Linux and under Wine on Windows. The
# archive's tev_core.pc must find its prefix where the archive was unpacked.
# Archives land in build/package-<target>/packages/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TEV_ROOT/scripts/lib/consumer.sh"
read -r -a targets <<< "${TEV_ARCHIVE_TARGETS:-linux windows-x86 windows-x64}"
packages=("${TEV_BUILD_PACKAGES[@]}" unzip)
for t in "${targets[@]}"; do
    case $t in
        windows-x86) tev_require_architecture i386
                     packages+=(g++-mingw-w64-i686-posix wine wine32:i386) ;;
        windows-x64) packages+=(g++-mingw-w64-x86-64-posix wine wine64) ;;
    esac
done
tev_require_packages "${packages[@]}"
cd "$TEV_ROOT"

# Files every archive must hold, by target, relative to its top folder.
expected_files() {
    local common=(include/tev_core.h include/tev_core/Export.h
                  lib/cmake/tev_core/tev_coreConfig.cmake
                  lib/cmake/tev_core/tev_coreConfigVersion.cmake
                  lib/cmake/tev_core/tev_coreTargets.cmake
                  lib/pkgconfig/tev_core.pc share/doc/tev_core/LICENSE)
    case $1 in
        linux)       printf '%s\n' "${common[@]}" lib/libtev_core.so lib/libtev_core.so.1 ;;
        windows-x86) printf '%s\n' "${common[@]}" bin/libtev_core.dll lib/libtev_core.dll.a \
                         bin/libstdc++-6.dll bin/libwinpthread-1.dll bin/libgcc_s_dw2-1.dll ;;
        windows-x64) printf '%s\n' "${common[@]}" bin/libtev_core.dll lib/libtev_core.dll.a \
                         bin/libstdc++-6.dll bin/libwinpthread-1.dll bin/libgcc_s_seh-1.dll ;;
    esac
}

status=0
for t in "${targets[@]}"; do
    echo "=== archive $t ==="
    start=$SECONDS
    dir=build/package-$t
    if [ "$t" = linux ]; then
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEV_BUILD_TESTS=OFF >/dev/null
    else
        cmake --preset "$t" -B "$dir" -DTEV_BUILD_TESTS=OFF >/dev/null
    fi
    cmake --build "$dir" -j "$TEV_JOBS" >/dev/null
    # An install rule without a component would be left out of the archives
    # and of the docs' staged headers, though Debian would still ship it.
    if grep -rqs 'CMAKE_INSTALL_COMPONENT STREQUAL "Unspecified"' --include=cmake_install.cmake "$dir"; then
        echo "install rules without COMPONENT Runtime or Development:"
        grep -rls 'CMAKE_INSTALL_COMPONENT STREQUAL "Unspecified"' --include=cmake_install.cmake "$dir"
        status=1
        continue
    fi
    rm -rf "$dir/packages" "$dir/unpacked"
    (cd "$dir" && cpack >/dev/null)
    archive=$(find "$dir/packages" -maxdepth 1 \( -name '*.zip' -o -name '*.tar.gz' \) | head -1)
    mkdir -p "$dir/unpacked"
    case $archive in
        *.zip) unzip -q "$archive" -d "$dir/unpacked" ;;
        *.tar.gz) tar -xzf "$archive" -C "$dir/unpacked" ;;
        *) echo "no archive in $dir/packages"; status=1; continue ;;
    esac
    top=$(ls -d "$dir"/unpacked/*/)
    missing=0
    while read -r f; do
        [ -e "$top/$f" ] || { echo "  missing from $(basename "$archive"): $f"; missing=1; }
    done < <(expected_files "$t")
    # The example host, built against the unpacked archive alone and run
    # (under Wine with the archive's DLLs only on Windows).
    if [ $missing -eq 0 ]; then
        cross=$t; [ "$t" = linux ] && cross=""
        tev_example_host "$dir/example" "$(cd "$top" && pwd)" ${cross:+"$cross"} || missing=1
    fi
    # The archive's pkg-config file finds its prefix wherever it is unpacked
    # (what its flags give is checked on a source install, by
    # scripts/check-strict-host.sh).
    pc_prefix=$(PKG_CONFIG_PATH=$top/lib/pkgconfig pkg-config --variable=prefix tev_core || true)
    if [ "$(cd "$pc_prefix" 2>/dev/null && pwd -P)" != "$(cd "$top" && pwd -P)" ]; then
        echo "  tev_core.pc of $(basename "$archive") names the prefix '$pc_prefix', not where it was unpacked"
        missing=1
    fi
    if [ $missing -eq 0 ]; then
        echo "$(basename "$archive"): complete; the example host builds and runs against it ($((SECONDS - start)) s)"
    else
        echo "$(basename "$archive"): FAILED"; status=1
    fi
done
exit $status
