#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: builds the Debian packages from a copy of the tree
# (dpkg-buildpackage -us -uc -b, tests included but not the exhaustive
# sweeps), requires lintian to report no error and no warning, installs the
# packages, builds the example host against the system-installed package with
# no prefix path (through CMake and through pkg-config, whose file must name
# /usr and give no flag but -ltev_core) and runs it, then removes the
# packages again unless TEV_KEEP_PACKAGES=1.
# The packages and the lintian report land in build/deb/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TEV_ROOT/scripts/lib/consumer.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" build-essential debhelper dpkg-dev lintian \
    libgtest-dev

cd "$TEV_ROOT"
out=$TEV_ROOT/build/deb
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
src=$out/tev-core-$upstream
rm -rf "$out"
mkdir -p "$src"
# The tracked files as they are in the working tree: the build writes only
# into the copy and its parent, never into the checkout.
git ls-files -z | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
    | tar --null -T - -cf - | tar -xf - -C "$src"

echo "=== dpkg-buildpackage ==="
start=$SECONDS
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$TEV_JOBS" dpkg-buildpackage -us -uc -b) \
    >"$out/build.log" 2>&1 || { tail -60 "$out/build.log"; echo "package build failed ($out/build.log)"; exit 1; }
grep -E "tests passed, [0-9]+ tests? failed" "$out/build.log" || { echo "the package build ran no tests"; exit 1; }
echo "packages built in $((SECONDS - start)) s"
changes=$(ls "$out"/tev-core_*.changes)
ls "$out"/*.deb

echo "=== lintian ==="
# Errors and warnings fail. The listing shows every tag that remains, down to
# the informational, pedantic and experimental ones, and the overridden ones.
lintian_status=0
lintian --fail-on error,warning "$changes" >"$out/lintian-verdict.txt" 2>&1 || lintian_status=$?
lintian --display-info --display-experimental --pedantic --show-overrides --info "$changes" \
    >"$out/lintian.txt" 2>&1 || true
grep -E '^[EWIPXO]: ' "$out/lintian.txt" || echo "no tag at all"
if [ $lintian_status -ne 0 ] || grep -qE '^[EW]: ' "$out/lintian-verdict.txt"; then
    grep -E '^[EW]: ' "$out/lintian-verdict.txt" || true
    echo "lintian reports errors or warnings (explanations: $out/lintian.txt)"
    exit 1
fi
echo "lintian: no error, no warning"

echo "=== install and build against the system package ==="
installed=0
cleanup() {
    if [ $installed -eq 1 ] && [ "${TEV_KEEP_PACKAGES:-0}" != 1 ]; then
        dpkg -r libtev-core-dev libtev-core1 >/dev/null
    fi
}
trap cleanup EXIT
if [ "$(id -u)" -ne 0 ]; then
    echo "Installing the packages needs root: sudo apt-get install $out/*.deb" >&2
    exit 1
fi
installed=1
apt-get -o DPkg::Lock::Timeout="${TEV_APT_LOCK_TIMEOUT:-600}" install -y -qq --no-install-recommends "$out"/libtev-core1_*.deb "$out"/libtev-core-dev_*.deb >/dev/null
dpkg -s libtev-core1 libtev-core-dev | grep -E '^(Package|Version|Depends):'

# CMake, with no prefix path: the package is found where Debian installs it.
tev_example_host "$out/example" ""
grep -q '^tev_core_DIR:PATH=/usr/lib/' "$out/example/CMakeCache.txt" \
    || { grep '^tev_core_DIR' "$out/example/CMakeCache.txt"; echo "the package was not found in /usr"; exit 1; }
ldd "$out/example/tev_host" | grep -qE '=> (/usr)?/lib/[^ ]*/libtev_core.so.1 ' \
    || { ldd "$out/example/tev_host"; echo "tev_host does not run on the installed library"; exit 1; }
# pkg-config, the same sources. The package's .pc is written for /usr, with
# plain paths that pkg-config leaves out as the system's own.
pc_status=0
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for v in prefix=/usr libdir=/usr/lib/$multiarch includedir=/usr/include; do
    got=$(pkg-config --variable="${v%%=*}" tev_core)
    [ "$got" = "${v#*=}" ] || { echo "tev_core.pc: ${v%%=*} is '$got', not '${v#*=}'"; pc_status=1; }
done
# shellcheck disable=SC2046
pc_flags=$(echo $(pkg-config --cflags --libs tev_core))
[ "$pc_flags" = -ltev_core ] || { echo "pkg-config gives '$pc_flags' for tev_core, not just -ltev_core"; pc_status=1; }
[ $pc_status -eq 0 ] || exit 1
# shellcheck disable=SC2086
g++ -o "$out/tev_host_pc" examples/*.cpp $pc_flags
"$out/tev_host_pc" >/dev/null
echo "example host built against the installed packages (CMake and pkg-config) and run"
