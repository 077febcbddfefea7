#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The checks that keep the repository releasable: licence lines, layout,
# clang-tidy, agreeing version numbers, the API reference without a warning
# (and seen in a browser), the ABI against its baseline, the library inside a
# host's build, the Debian packages, and the tarball and Windows archives.
# Each script installs what it needs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for check in check-spdx check-format check-tidy check-versions check-docs abi-check check-subproject test-packages package-archives; do
    echo "=== $check ==="
    start=$SECONDS
    "$root/scripts/$check.sh"
    echo "=== $check: $((SECONDS - start)) s ==="
done
