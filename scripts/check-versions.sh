#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: the version numbers agree. Compares the project() version of
# CMakeLists.txt with the Debian package version (without its revision), the
# latest release in CHANGELOG.md, and the SONAME's major number with the
# runtime package's name and the symbols file. <tev_core/Version.h> is
# compared with project() by every configure (CMakeLists.txt), and installed
# as it stands.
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

# The SONAME follows the major version; the runtime package and the symbols
# file are named after it.
grep -q "^Package: libtev-core$major\$" debian/control \
    && printf '  %-34s %s\n' "runtime package" "libtev-core$major" \
    || { echo "  debian/control has no package libtev-core$major"; status=1; }
sed -n '/^[^#]/{p;q}' debian/libtev-core$major.symbols 2>/dev/null | grep -q "^libtev_core.so.$major libtev-core$major " \
    && printf '  %-34s %s\n' "symbols file" "libtev_core.so.$major" \
    || { echo "  debian/libtev-core$major.symbols does not start with libtev_core.so.$major"; status=1; }

[ $status -eq 0 ] && echo "versions agree" || echo "versions DISAGREE"
exit $status
