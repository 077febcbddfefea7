#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: the library taken into a host's own build (tests/subproject/), once by
# add_subdirectory of this tree and once by FetchContent of an archive of its
# tracked files, built with warnings as errors. Each way fails unless
#   - the host's build has no target but its program and tev_core (none of
#     the library's tests, benchmarks, fuzz targets or docs) and no CPack files,
#   - its ctest lists the host's one test and nothing else, and that test passes,
#   - taking the library in added no cache entry outside the TEV_ prefix
#     (besides project()'s and find_package()'s own records of it),
#   - the host's compile and link of its program get nothing from the library
#     beyond its include directory and the library itself.
# Then the host asks for the install rules (TEV_INSTALL=ON), and the example
# host builds and runs against what they install. Last, the tree configured
# alone has its tests, docs target, install rules and archives on.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TEV_ROOT/scripts/lib/consumer.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" git libgtest-dev

cd "$TEV_ROOT"
out=$TEV_ROOT/build/subproject
rm -rf "$out"
mkdir -p "$out"
flags="-Wall -Wextra -Wpedantic -Werror"
failed=0 here=0
fail() { echo "  FAILED: $*"; failed=1 here=1; }

# A source archive as a host would fetch one: the tracked files as they are
# in the working tree, under one top folder.
git ls-files -z | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
    | tar --null -T - --transform 's|^|tev_core/|' -czf "$out/tev_core-src.tar.gz"

# targets DIR: the build system's targets, from CMake's file API.
targets() {
    python3 - "$1" <<'EOF'
import glob, json, os, sys
reply = os.path.join(sys.argv[1], ".cmake", "api", "v1", "reply")
index = json.load(open(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
model = next(o for o in index["objects"] if o["kind"] == "codemodel")
configuration = json.load(open(os.path.join(reply, model["jsonFile"])))["configurations"][0]
print("\n".join(sorted(t["name"] for t in configuration["targets"])))
EOF
}

# host_commands DIR: what is left of the host's compile and link commands
# once the host's own flags, files and the library's include directory and
# file are taken out: nothing, unless the library hands flags on.
host_commands() {
    ninja -C "$1" -t commands subproject_host | grep -E 'main\.cpp\.o|-o subproject_host ' | python3 -c '
import os, shlex, sys
own = set(sys.argv[1].split()) | {"-O3", "-DNDEBUG", ":", "&&"}
for line in sys.stdin:
    words = shlex.split(line)
    words = words[3:] if words[:2] == [":", "&&"] else words[1:]
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-c", "-MT", "-MF"):
            skip = True
        elif word in own or word == "-MD" or word.startswith("CMakeFiles/subproject_host.dir/"):
            pass
        elif word.startswith("-I") and os.path.isfile(os.path.join(word[2:], "tev_core.h")):
            pass
        elif word.startswith("-Wl,-rpath,") or os.path.basename(word).startswith("libtev_core.so"):
            pass
        else:
            print(word)
' "$flags"
}

for way in subdirectory fetchcontent; do
    echo "=== host taking the library in by $way ==="
    here=0
    dir=$out/$way
    mkdir -p "$dir/.cmake/api/v1/query"
    touch "$dir/.cmake/api/v1/query/codemodel-v2"
    args=(-G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=$flags" -DHOST_TAKES_TEV=$way)
    if [ $way = subdirectory ]; then
        args+=(-DHOST_TEV_SOURCE="$TEV_ROOT")
    else
        args+=(-DHOST_TEV_URL="file://$out/tev_core-src.tar.gz")
    fi
    if ! { cmake -S tests/subproject -B "$dir" "${args[@]}" && cmake --build "$dir" -j "$TEV_JOBS"; } \
        >"$dir/build.log" 2>&1; then
        cat "$dir/build.log"
        fail "the host did not configure or build"
        continue
    fi

    extra=$(targets "$dir" | grep -vxE 'subproject_host|tev_core' || true)
    [ -z "$extra" ] || fail "targets of the library in the host's build:" $extra
    [ ! -e "$dir/CPackConfig.cmake" ] || fail "the library's CPack configuration is in the host's build"

    tests=$(ctest --test-dir "$dir" -N | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')
    [ "$tests" = "subproject_host " ] || fail "the host's ctest lists '$tests' instead of its one test"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error >"$dir/test.log" 2>&1 \
        || { cat "$dir/test.log"; fail "the host's test failed"; }

    # project() records the library's folders (tev_core_*), find_package()
    # where it found Boost, FetchContent where it put the sources.
    allowed='^(TEV_.*|tev_core_.*|Boost_DIR|boost_headers_DIR|FETCHCONTENT_(SOURCE_DIR|UPDATES_DISCONNECTED)_TEV_CORE)$'
    leaked=$(grep -vE "$allowed" "$dir/cache-entries-added.txt" | grep . || true)
    [ -z "$leaked" ] || fail "cache entries the library added to the host's cache:" $leaked

    handed=$(host_commands "$dir")
    [ -z "$handed" ] || fail "flags the library hands to the host's program:" $handed

    [ $here -eq 1 ] || echo "  only the host's program and test; no cache entry or flag of the library's own"
done

echo "=== install rules asked for by the host ==="
dir=$out/subdirectory
if [ -e "$dir/build.ninja" ] &&
   { cmake "$dir" -DTEV_INSTALL=ON && cmake --build "$dir" -j "$TEV_JOBS" &&
     cmake --install "$dir" --prefix "$dir/prefix"; } >"$dir/install.log" 2>&1; then
    if tev_example_host "$dir/example" "$dir/prefix"; then
        echo "  the example host builds and runs against the host's install"
    else
        fail "the example host does not build or run against the host's install"
    fi
else
    cat "$dir/install.log" 2>/dev/null || true
    fail "the host's build with TEV_INSTALL=ON did not install"
fi

echo "=== the tree as the top-level project ==="
here=0
dir=$out/top
if cmake -S . -B "$dir" -G Ninja >"$dir.log" 2>&1; then
    for option in TEV_BUILD_TESTS TEV_BUILD_BENCHMARKS TEV_DOCS_TARGET TEV_INSTALL TEV_PACKAGING; do
        grep -qx "$option:BOOL=ON" "$dir/CMakeCache.txt" || fail "$option is not on by default at the top"
    done
    [ $here -eq 1 ] || echo "  tests, benchmarks, docs target, install rules and archives on by default"
else
    cat "$dir.log"
    fail "the tree alone does not configure"
fi

if [ $failed -eq 0 ]; then
    echo "subproject: the library builds inside a host with none of its tests, both ways"
else
    echo "subproject: FAILED"
fi
exit $failed
