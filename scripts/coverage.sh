#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Line and branch coverage of the library (src/ and include/) by the native test suite:
# builds the coverage preset (g++ --coverage), runs its tests, and has gcovr
# print the summary and write an HTML report to build/coverage/report/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev gcovr

cd "$TEV_ROOT"
cmake --preset coverage
cmake --build --preset coverage -j "$TEV_JOBS"
find build/coverage -name '*.gcda' -delete
ctest --preset coverage -j "$TEV_JOBS"
mkdir -p build/coverage/report
# Branches the compiler adds for exception clean-up are not the library's
# decisions, and are left out.
gcovr --root "$TEV_ROOT" --filter "$TEV_ROOT/src/" --filter "$TEV_ROOT/include/" --object-directory build/coverage \
      --exclude-unreachable-branches --exclude-throw-branches \
      --print-summary --txt build/coverage/report/coverage.txt \
      --html-details build/coverage/report/index.html
