#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Regenerates debian/libtev-core1.symbols from the library as built now.
#
# dpkg-gensymbols lists the exported symbols by their linkage names; this
# script turns every one into a (c++) line with its demangled name, which
# stays readable and holds across compilers of the same ABI. Symbols already
# in the file keep the version that introduced them; new ones get the
# project's version. Weak functions (inline members and template instances
# the library happens to export) are marked optional: a host that uses one
# has its own copy, so their going is no break. Type information and virtual
# tables are weak too, but hosts need the library's copies, so they are not
# optional. Any other symbol that has gone is an ABI break: the script stops
# unless TEV_SYMBOLS_ALLOW_REMOVAL=1 (a release with a new SONAME). For the
# first release, delete the file and run the script.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" dpkg-dev

cd "$TEV_ROOT"
symbols=debian/libtev-core1.symbols
version=$(sed -n 's/^project(tev_core VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in project() of CMakeLists.txt"; exit 1; }
build=build/symbols
stage=$build/stage
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The flags the package is built with.
CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS) \
LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DTEV_BUILD_TESTS=OFF \
          -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH) >/dev/null
cmake --build "$build" -j "$TEV_JOBS" >/dev/null
rm -rf "$stage"
DESTDIR="$TEV_ROOT/$stage" cmake --install "$build" --component Runtime >/dev/null
library=$(find "$stage" -name 'libtev_core.so.*.*' -type f | head -1)

template=()
[ -f "$symbols" ] && template=(-I"$symbols")
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
# -c0: report, never fail; the checks are made below.
dpkg-gensymbols -q -c0 -plibtev-core1 -v"$version" -e"$library" "${template[@]}" -O"$raw" >/dev/null

python3 - "$raw" "$symbols" "${TEV_SYMBOLS_ALLOW_REMOVAL:-0}" "$library" <<'PY'
import re, subprocess, sys
raw, out, allow_removal, library = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4]
nm = subprocess.run(["nm", "-D", "--defined-only", "-C", library], capture_output=True,
                    text=True, check=True).stdout.splitlines()
kinds = {}
for row in nm:
    parts = row.split(" ", 2)
    if len(parts) == 3:
        kinds.setdefault(parts[2], set()).add(parts[1])
def optional(name):
    # Every symbol of this demangled name is a weak function.
    return kinds.get(name, set()) == {"W"}
lines = open(raw).read().splitlines()
header, entries, missing = [], {}, []
for line in lines:
    if line.startswith("#MISSING"):
        if "optional)" not in line:
            missing.append(line)
        continue
    if not line.startswith(" "):
        if not line.startswith("*") and not line.startswith("#"):
            header.insert(0, line)       # the "libtev_core.so.1 libtev-core1 #MINVER#" line
        continue
    # name@NODE: the version node of the map file (@Base where there is none).
    m = re.match(r'^ (\(c\+\+(?:\|optional)?\))?"?(.+?)@([A-Za-z0-9_.]+)"? (\S+)$', line)
    if not m:
        sys.exit("unexpected line from dpkg-gensymbols: " + line)
    if m.group(2) == m.group(3):
        entries[m.group(2) + "@" + m.group(3)] = (None, m.group(4))   # the node itself
        continue
    entries[m.group(2)] = (bool(m.group(1)), m.group(4), m.group(3))
nodes = {name: ver for name, (cxx, ver, *_) in entries.items() if cxx is None}
symbols = {name: e for name, e in entries.items() if e[0] is not None}
mangled = [name for name, (cxx, _, _) in symbols.items() if not cxx]
demangled = subprocess.run(["c++filt"], input="\n".join(mangled), capture_output=True,
                           text=True, check=True).stdout.splitlines()
result = {}
for name, (cxx, ver, node) in symbols.items():
    if not cxx:
        name = demangled[mangled.index(name)]
    result[name] = (ver, node)
if missing:
    print("symbols that have gone from the library:")
    for m in missing:
        print("  " + m)
    if not allow_removal:
        sys.exit("an ABI break: set TEV_SYMBOLS_ALLOW_REMOVAL=1 only with a new SONAME")
with open(out, "w") as f:
    f.write(header[0] + "\n")
    f.write("* Build-Depends-Package: libtev-core-dev\n")
    for node in sorted(nodes):
        f.write(' %s %s\n' % (node, nodes[node]))
    for name in sorted(result):
        tags = "c++|optional" if optional(name) else "c++"
        ver, node = result[name]
        f.write(' (%s)"%s@%s" %s\n' % (tags, name, node, ver))
print("%s: %d symbols" % (out, len(result)))
PY
