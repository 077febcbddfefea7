#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: fails when the library's ABI differs from abi/tev_core.abi in anything
# but added functions. Builds the library with g++ (RelWithDebInfo, staged
# install) and compares with
#   abidiff --no-added-syms --hd2 <staged headers> <baseline> <new library>
# failing on any non-zero exit: abidiff gives 4 for a changed type layout
# (an added data member among them) and 12 for an incompatible change such as
# a removed function or an inserted virtual function.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TEV_ROOT/scripts/lib/abi.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" abigail-tools

[ -f "$TEV_ABI_BASELINE" ] || { echo "no baseline; write one with scripts/abi-baseline.sh"; exit 1; }
tev_abi_build "$TEV_ROOT/build/abi-check"
tev_abi_require_gcc "$TEV_ABI_LIBRARY"
report=$TEV_ROOT/build/abi-check/abidiff.txt
status=0
abidiff --no-added-syms --hd2 "$TEV_ABI_HEADERS" "$TEV_ABI_BASELINE" "$TEV_ABI_LIBRARY" \
    >"$report" 2>&1 || status=$?
if [ $status -ne 0 ]; then
    cat "$report"
    echo "ABI check FAILED: abidiff exit $status against ${TEV_ABI_BASELINE#"$TEV_ROOT"/}."
    echo "Revert the change, or break the ABI on purpose: new SONAME, then scripts/abi-baseline.sh."
    exit 1
fi
echo "ABI unchanged against ${TEV_ABI_BASELINE#"$TEV_ROOT"/} (added functions are allowed)"
