#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: builds the API reference (target docs) of the installed headers and
# fails on any doxygen warning, after doxygen has shown all of them
# (WARN_AS_ERROR = FAIL_ON_WARNINGS). Then checks the
# generated pages and the search in a browser (scripts/check-docs-browser.sh)
# unless TEV_DOCS_NO_BROWSER=1.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}" doxygen

cd "$TEV_ROOT"
build=build/docs
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEV_BUILD_TESTS=OFF -DTEV_BUILD_DOCS=ON >/dev/null
if ! cmake --build "$build" -j "$TEV_JOBS" --target docs; then
    echo "API reference: doxygen warnings, every one above"
    exit 1
fi
echo "API reference: no doxygen warning ($build/docs/html/index.html)"
if [ "${TEV_DOCS_NO_BROWSER:-0}" != 1 ]; then
    "$TEV_ROOT/scripts/check-docs-browser.sh" "$build/docs/html"
fi
