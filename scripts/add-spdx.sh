#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Adds the licence line at the top of every tracked source file that lacks it:
# after the shebang of a script, on the first line of anything else. Running
# it again changes nothing. Files not yet added to git are not touched.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TEV_ROOT/scripts/lib/spdx.sh"

changed=0
while read -r style path; do
    file="$TEV_ROOT/$path"
    tev_spdx_has_line "$file" && continue
    line=$(tev_spdx_line "$style")
    tmp=$(mktemp "$file.spdx.XXXXXX")
    if head -n 1 "$file" | grep -q '^#!'; then
        { head -n 1 "$file"; echo "$line"; tail -n +2 "$file"; } > "$tmp"
    else
        { echo "$line"; cat "$file"; } > "$tmp"
    fi
    # Keep the mode (executable scripts stay executable).
    chmod --reference="$file" "$tmp"
    mv "$tmp" "$file"
    echo "added: $path"
    changed=$((changed + 1))
done < <(tev_spdx_sources)
echo "$changed file(s) changed"
