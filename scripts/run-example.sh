#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library, installs it into a prefix inside the build tree, builds
# the example host program against that installed package and runs it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TEV_ROOT/scripts/lib/consumer.sh"
tev_require_packages "${TEV_BUILD_PACKAGES[@]}"

cd "$TEV_ROOT"
prefix="$TEV_ROOT/build/release/prefix"
cmake --preset release -DTEV_BUILD_TESTS=OFF
cmake --build build/release -j "$TEV_JOBS"
rm -rf "$prefix"
cmake --install build/release --prefix "$prefix"
tev_example_host -v build/example "$prefix"
