#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# wine-run.sh win32|win64 PREFIX PROGRAM [ARG...]: runs a Windows program
# under Wine in the Wine prefix PREFIX (TEV_WINEPREFIX, when set, names a
# prefix to use instead), quietly and without the set-up steps that would
# reach for the network. The Windows toolchain files make it the emulator
# (CMAKE_CROSSCOMPILING_EMULATOR) with a prefix in the build tree, so ctest
# runs a cross-built project's tests through it. TEV_WINE and TEV_WINESERVER
# name the loader and the server binary if they are not where Debian puts
# them.
[ $# -ge 3 ] || { echo "usage: $0 win32|win64 PREFIX PROGRAM [ARG...]" >&2; exit 2; }
export WINEARCH="$1"
export WINEPREFIX="${TEV_WINEPREFIX:-$2}"
shift 2
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='

find_first() {
    for candidate in "$@"; do
        if [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
        found=$(command -v "$candidate" 2>/dev/null) && { echo "$found"; return 0; }
    done
    return 1
}
# Debian keeps the 64-bit loader out of the PATH. The server is the binary
# itself: Debian's wineserver scripts make it exit the moment its last
# program ends.
case $WINEARCH in
    win64) wine=${TEV_WINE:-$(find_first /usr/lib/wine/wine64 wine64 wine)} ;;
    win32) wine=${TEV_WINE:-$(find_first wine /usr/lib/wine/wine)} ;;
    *) echo "$0: unknown Wine architecture '$WINEARCH'" >&2; exit 2 ;;
esac
wineserver=${TEV_WINESERVER:-$(find_first /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32 \
                                            /usr/lib/wine/wineserver wineserver)}
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
    echo "$0: Wine is not installed (no loader for $WINEARCH or no wineserver)" >&2
    exit 125
fi

# Creating a prefix takes seconds, and tests started at once would race to
# create the same one: the first creates it under a lock, the others wait.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            # The registry files appear when the server saves them at its end.
            "$wine" wineboot --init </dev/null >/dev/null 2>&1
            "$wineserver" -w
        fi
    ) 9>"$WINEPREFIX.lock"
    [ -f "$WINEPREFIX/system.reg" ] || { echo "$0: Wine could not create $WINEPREFIX" >&2; exit 125; }
fi

# The first program of a session starts the server and the prefix's
# background services, which would inherit its output and keep it open for
# seconds after the program ends: whoever reads that output (ctest, test
# discovery) would wait for them. Start them here, detached, and let them
# linger between programs.
if "$wineserver" -p10 </dev/null >/dev/null 2>&1; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
# The server ends 10 s after its last program. A program whose start meets
# that end (under load the gaps between programs grow) never runs: Wine
# exits with status 1, or even 0, having written nothing at all. Every
# program run through here writes something (test programs do before any
# test), so only that (status 0 or 1 and no output) is retried, at most
# twice, and each retry is reported on standard error; any other result is
# passed on as it is. Wine's own tools (wineboot, cmd) run once, as they are.
case "$1" in
    *.exe) [ -f "$1" ] || exec "$wine" "$@" ;;
    *) exec "$wine" "$@" ;;
esac
out=$(mktemp) || exit 125
err=$(mktemp) || exit 125
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
    "$wine" "$@" >"$out" 2>"$err"
    status=$?
    if [ -s "$out" ] || [ -s "$err" ] || [ "$status" -gt 1 ]; then
        break
    fi
    echo "wine-run.sh: $1 did not start (status $status, no output), attempt $attempt" >&2
    if [ "$attempt" -ge 3 ]; then
        status=125
        break
    fi
    attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
exit "$status"
