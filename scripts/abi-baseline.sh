#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes abi/tev_core.abi, the ABI every later build is checked against, from
# a g++ RelWithDebInfo build installed to a staging prefix. The output holds
# no paths of the machine or checkout and is the same byte for byte wherever
# it is written. Run it on purpose only: after adding functions (the check
# ignores additions, but the baseline should list them), or together with a
# new SONAME when the ABI is broken deliberately.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TEV_ROOT/scripts/lib/abi.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" abigail-tools

tev_abi_build "$TEV_ROOT/build/abi"
tev_abi_require_gcc "$TEV_ABI_LIBRARY"
mkdir -p "$(dirname "$TEV_ABI_BASELINE")"
# Locations stay in (short): abidiff --hd2 needs them to tell public types
# from internal ones, and without them it reports no break at all.
abidw --headers-dir "$TEV_ABI_HEADERS" --no-corpus-path --no-comp-dir-path --short-locs \
      --type-id-style hash --out-file "$TEV_ABI_BASELINE" "$TEV_ABI_LIBRARY"
echo "wrote ${TEV_ABI_BASELINE#"$TEV_ROOT"/} from $(basename "$TEV_ABI_LIBRARY")" \
     "($(grep -c '<elf-symbol ' "$TEV_ABI_BASELINE") ELF symbols)"
