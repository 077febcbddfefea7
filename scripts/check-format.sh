#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: every tracked C++ source is formatted as .clang-format says;
# clang-format shows each place that is not, and `clang-format-14 -i <file>`
# fixes a file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages clang-format-14

cd "$TEV_ROOT"
if ! git ls-files -z '*.h' '*.hpp' '*.cpp' '*.cc' | xargs -0 clang-format-14 --dry-run -Werror; then
    echo "C++ files are not formatted: run clang-format-14 -i on those above"
    exit 1
fi
echo "every C++ file is formatted"
