# SPDX-License-Identifier: Apache-2.0
# The example host (examples/) built against an installed tev_core as a host
# project builds it, and run through its own ctest test. Needs common.sh.

# tev_example_host [-v] BUILD_DIR PREFIX [TARGET]
#   PREFIX: the install prefix that holds lib/cmake/tev_core; empty for a
#   package that find_package finds with no hint (the system's).
#   TARGET: a cross target, built with cmake/toolchains/TARGET.cmake and run
#   under that file's emulator (qemu, or Wine with the package's DLLs
#   copied beside the program).
#   Quiet but for a failing step's output; -v shows the host's run.
tev_example_host() {
    local verbose=0
    if [ "$1" = -v ]; then verbose=1; shift; fi
    local dir=$1 prefix=$2 target=${3:-}
    local args=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
    # The cross toolchains search packages in their own root only, so the
    # package is named by its folder.
    [ -z "$prefix" ] || args+=(-Dtev_core_DIR="$prefix/lib/cmake/tev_core")
    [ -z "$target" ] || args+=(-DCMAKE_TOOLCHAIN_FILE="$TEV_ROOT/cmake/toolchains/$target.cmake")
    rm -rf "$dir"
    mkdir -p "$dir"
    if ! { cmake -S "$TEV_ROOT/examples" -B "$dir" "${args[@]}" &&
           cmake --build "$dir" -j "$TEV_JOBS"; } >"$dir/build.log" 2>&1; then
        cat "$dir/build.log" >&2
        echo "the example host did not build against ${prefix:-the system package}" >&2
        return 1
    fi
    if [ -n "$prefix" ] && compgen -G "$prefix/bin/*.dll" >/dev/null; then
        cp "$prefix"/bin/*.dll "$dir/"
    fi
    local status=0
    ctest --test-dir "$dir" -V --no-tests=error >"$dir/run.log" 2>&1 || status=1
    if [ $status -ne 0 ]; then
        cat "$dir/run.log" >&2
        echo "the example host failed against ${prefix:-the system package}" >&2
    elif [ $verbose -eq 1 ]; then
        cat "$dir/run.log"
    fi
    # A Wine run leaves its server behind for a while.
    if [ -d "$dir/wine/prefix" ]; then
        WINEPREFIX="$dir/wine/prefix" wineserver -k 2>/dev/null || true
    fi
    return $status
}
