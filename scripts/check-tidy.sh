#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: clang-tidy (the checks of .clang-tidy) over every library source
# compiled on this machine and the headers they include, from the clang
# preset's compile_commands.json. Fails on any finding; a finding in a header
# is counted once, however many sources include it. The Windows-only sources
# are not in this compile database and are not analysed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" clang clang-tidy-14

cd "$TEV_ROOT"
build=build/tidy
cmake --preset clang -B "$build" -DTEV_BUILD_TESTS=OFF >/dev/null
raw=$build/clang-tidy.txt
python3 - "$build/compile_commands.json" <<'PY' | xargs -0 -n 1 -P "$TEV_JOBS" \
    clang-tidy-14 --quiet -p "$build" >"$raw" 2>/dev/null || true
import json, sys
for entry in json.load(open(sys.argv[1])):
    if "/src/" in entry["file"]:
        sys.stdout.write(entry["file"] + "\0")
PY
# One line per finding, in source paths.
findings=$(grep -E '^/.*:[0-9]+:[0-9]+: (warning|error): ' "$raw" \
    | sed -E "s#^$TEV_ROOT/##" \
    | sort -u || true)
if [ -n "$findings" ]; then
    printf '%s\n' "$findings"
    echo
    echo "clang-tidy: $(printf '%s\n' "$findings" | wc -l) finding(s):"
    printf '%s\n' "$findings" | grep -oE '\[[a-z0-9.,-]+\]$' | sort | uniq -c | sort -rn
    exit 1
fi
echo "clang-tidy: no finding"
