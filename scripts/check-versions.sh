#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: the version numbers agree. Compares the project() version of
# CMakeLists.txt with the Debian package version (without its revision), the
# latest release in CHANGELOG.md and the installed <tev_core/Version.h>, and
# the SONAME's major number with the runtime package's name and the symbols
# file. The header leg is skipped, saying so, while no Version.h is
# installed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" dpkg-dev

cd "$TEV_ROOT"
status=0
check() {   # check WHAT VALUE
    if [ "$2" = "$cmake" ]; then
        printf '  %-34s %s\n' "$1" "$2"
    else
        printf '  %-34s %s   MISMATCH: CMakeLists.txt says %s\n' "$1" "${2:-(none)}" "$cmake"
        status=1
    fi
}

cmake=$(sed -n 's/^project(tev_core VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$cmake" ] || { echo "no x.y.z version in project() of CMakeLists.txt"; exit 1; }
major=${cmake%%.*}
echo "CMakeLists.txt project(): $cmake"

debian=$(dpkg-parsechangelog -l debian/changelog -S Version)
check "debian/changelog (upstream part)" "${debian%-*}"

grep -q '^## \[Unreleased\]' CHANGELOG.md || { echo "  CHANGELOG.md has no [Unreleased] section"; status=1; }
release=$(sed -n 's/^## \[\([0-9][0-9.]*\)\].*/\1/p' CHANGELOG.md | head -1)
if [ -z "$release" ]; then
    printf '  %-34s %s\n' "CHANGELOG.md latest release" "none: record the release as '## [$cmake] - <date>'"
    status=1
else
    check "CHANGELOG.md latest release" "$release"
fi

# The header as installed, from a configured tree of its own.
build=build/versions
cmake -S . -B "$build" -G Ninja -DTEV_BUILD_TESTS=OFF >/dev/null
rm -rf "$build/stage"
cmake --build "$build" -j "$TEV_JOBS" >/dev/null
cmake --install "$build" --component Development --prefix "$build/stage" >/dev/null
header=$build/stage/include/tev_core/Version.h
if [ -f "$header" ]; then
    part() { sed -n "s/.*TEV_CORE_VERSION_$1[^0-9A-Za-z_][^0-9]*\([0-9][0-9]*\).*/\1/p" "$header" | head -1; }
    check "<tev_core/Version.h>" "$(part MAJOR).$(part MINOR).$(part PATCH)"
elif configured=$(find "$build" -path "$build/stage" -prune -o -name Version.h -path '*tev_core*' -print | head -1) \
     && [ -n "$configured" ]; then
    printf '  %-34s %s\n' "<tev_core/Version.h>" "configured as $configured but NOT INSTALLED"
    status=1
else
    printf '  %-34s %s\n' "<tev_core/Version.h>" "SKIPPED: the build configures no tev_core/Version.h"
fi

# The SONAME follows the major version; the runtime package and the symbols
# file are named after it.
grep -q "^Package: libtev-core$major\$" debian/control \
    && printf '  %-34s %s\n' "runtime package" "libtev-core$major" \
    || { echo "  debian/control has no package libtev-core$major"; status=1; }
head -1 debian/libtev-core$major.symbols 2>/dev/null | grep -q "^libtev_core.so.$major libtev-core$major " \
    && printf '  %-34s %s\n' "symbols file" "libtev_core.so.$major" \
    || { echo "  debian/libtev-core$major.symbols does not start with libtev_core.so.$major"; status=1; }

[ $status -eq 0 ] && echo "versions agree" || echo "versions DISAGREE"
exit $status
