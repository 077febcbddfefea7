#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: every tracked C++ source is formatted as .clang-format says
# (clang-format --dry-run -Werror). Prints the files that are not, and the
# number of lines each would change; `clang-format -i <file>` fixes one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages clang-format-14

cd "$TEV_ROOT"
mapfile -d '' files < <(git ls-files -z '*.h' '*.hpp' '*.cpp' '*.cc')
bad=0
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! clang-format-14 --dry-run -Werror "$f" 2>/dev/null; then
        n=$(clang-format-14 "$f" | diff "$f" - | grep -c '^<' || true)
        printf '  %-60s %4s line(s)\n' "$f" "$n"
        bad=$((bad + 1))
    fi
done
if [ $bad -gt 0 ]; then
    echo "$bad of ${#files[@]} files are not formatted; run clang-format-14 -i on them"
    exit 1
fi
echo "all ${#files[@]} C++ files are formatted"
