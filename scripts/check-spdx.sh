#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: fails when a tracked source file has no licence line near its top.
# scripts/add-spdx.sh adds the missing ones.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TEV_ROOT/scripts/lib/spdx.sh"

missing=()
total=0
while read -r style path; do
    total=$((total + 1))
    tev_spdx_has_line "$TEV_ROOT/$path" || missing+=("$path")
done < <(tev_spdx_sources)
if [ ${#missing[@]} -gt 0 ]; then
    echo "${#missing[@]} of $total source files have no '$TEV_SPDX_ID' line:"
    printf '  %s\n' "${missing[@]}"
    echo "Run scripts/add-spdx.sh to add them."
    exit 1
fi
echo "all $total source files carry '$TEV_SPDX_ID'"
