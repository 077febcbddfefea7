#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Brings debian/libtev-core1.symbols up to the library as built now with the
# package's flags: dpkg-gensymbols compares the two and prints the
# difference, pkg-kde-tools' symbolshelper applies it (new symbols by their
# linkage names with the upstream version; listed ones keep theirs). A
# symbol that has gone is an ABI break, which dpkg-gensymbols refuses unless
# TEV_SYMBOLS_ALLOW_REMOVAL=1 (a release with a new SONAME). Without a file
# (a first release) it writes one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" dpkg-dev pkg-kde-tools

cd "$TEV_ROOT"
symbols=debian/libtev-core1.symbols
# Symbols compare with the package's version, so that a symbol of this very
# release counts as gone too; new ones get the upstream version.
package_version=$(dpkg-parsechangelog -S Version)
version=${package_version%-*}
build=build/symbols
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS) \
LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DTEV_BUILD_TESTS=OFF >/dev/null
rm -f "$build"/libtev_core.so*   # a library of an earlier version left in the tree
cmake --build "$build" -j "$TEV_JOBS" --target tev_core >/dev/null
library=$(find "$build" -maxdepth 1 -name 'libtev_core.so.*.*' -type f)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)

if [ ! -f "$symbols" ]; then
    dpkg-gensymbols -q -plibtev-core1 -v"$version" -e"$library" -O"$build/symbols.$arch"
    pkgkde-symbolshelper create -o "$symbols" -v "$version" -a "$arch" "$build/symbols.$arch"
    exit 0
fi
level=1
[ "${TEV_SYMBOLS_ALLOW_REMOVAL:-0}" = 1 ] && level=0
if ! dpkg-gensymbols -c$level -plibtev-core1 -v"$package_version" -a"$arch" -e"$library" -I"$symbols" -O/dev/null \
        >"$build/symbols.diff"; then
    cat "$build/symbols.diff"
    echo "symbols have gone from the library: an ABI break; TEV_SYMBOLS_ALLOW_REMOVAL=1 only with a new SONAME"
    exit 1
fi
if [ -s "$build/symbols.diff" ]; then
    pkgkde-symbolshelper patch -p libtev-core1 -v "$version" -a "$arch" -i "$symbols" -o "$symbols" <"$build/symbols.diff"
fi
echo "$symbols: $(grep -c '^ ' "$symbols") symbols"
