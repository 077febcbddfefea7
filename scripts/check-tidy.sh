#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: clang-tidy (the checks of .clang-tidy) over every library source
# compiled on this machine and the headers they include, from the clang
# preset's compile_commands.json, through run-clang-tidy. Fails on any finding; a finding in a header
# is counted once, however many sources include it. The Windows-only sources
# are not in this compile database and are not analysed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" clang clang-tidy-14

cd "$TEV_ROOT"
build=build/tidy
cmake --preset clang -B "$build" -DTEV_BUILD_TESTS=OFF >/dev/null
# run-clang-tidy runs clang-tidy over each library source of the database
# in parallel, always in colour; a finding in a header is counted once.
findings=$(run-clang-tidy-14 -p "$build" -j "$TEV_JOBS" -quiet "$TEV_ROOT/src/" 2>/dev/null \
    | sed -E 's/\x1b\[[0-9;]*m//g' | grep -E '^/.*:[0-9]+:[0-9]+: (warning|error): ' \
    | sed -E "s#^$TEV_ROOT/##" | sort -u || true)
if [ -n "$findings" ]; then
    printf '%s\n' "$findings"
    echo
    echo "clang-tidy: $(printf '%s\n' "$findings" | wc -l) finding(s):"
    printf '%s\n' "$findings" | grep -oE '\[[a-z0-9.,-]+\]$' | sort | uniq -c | sort -rn
    exit 1
fi
echo "clang-tidy: no finding"
