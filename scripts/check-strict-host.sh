#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check-strict-host.sh [PREFIX]: compiles a host file that includes
# <tev_core.h> and uses every family (tests/host/StrictHost.cpp) against an
# installed package, as the strictest hosts do: g++ 12 and clang 14, C++17,
# C++20 and C++23, warnings as errors, the include directory taken from the
# package's pkg-config file, so through plain -I (not -isystem). The .pc file
# must not force a language standard or name Boost. Then links and runs the
# host once. Without PREFIX it installs the release preset's build into
# build/release/prefix (as scripts/run-example.sh does) and uses that.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" g++-12 clang-14

prefix=${1:-}
if [ -z "$prefix" ]; then
    prefix=$TEV_ROOT/build/release/prefix
    (cd "$TEV_ROOT" && cmake --preset release >/dev/null && cmake --build build/release --target tev_core -j "$TEV_JOBS" >/dev/null)
    rm -rf "$prefix"
    cmake --install "$TEV_ROOT/build/release" --prefix "$prefix" >/dev/null
fi
source=$TEV_ROOT/tests/host/StrictHost.cpp
out=$TEV_ROOT/build/strict-host
mkdir -p "$out"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cflags=$(pkg-config --cflags tev_core)
libs=$(pkg-config --libs tev_core)
case " $cflags $libs " in
    *" -std="*|*boost*|*Boost*) echo "tev_core.pc forces a standard or names Boost: $cflags $libs" >&2; exit 1 ;;
esac
warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
          -Wdouble-promotion -Wundef -Werror)
failed=0
for compiler in g++-12:c++23 clang++-14:c++2b; do
    cxx=${compiler%%:*}
    for std in c++17 c++20 "${compiler##*:}"; do
        # shellcheck disable=SC2086
        if $cxx -std="$std" "${warnings[@]}" $cflags -c "$source" -o "$out/host-$cxx-$std.o"; then
            echo "strict host: $cxx -std=$std clean"
        else
            echo "strict host: $cxx -std=$std FAILED"
            failed=1
        fi
    done
done
[ $failed -eq 0 ] || exit 1
# shellcheck disable=SC2086
g++-12 "$out/host-g++-12-c++17.o" $libs -Wl,-rpath,"$prefix/lib" -o "$out/host"
"$out/host"
echo "strict host: linked and ran"
