#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check-exports.sh LIBRARY [OPTIONS]: the export rule (scripts/check-exports.py)
# on a library built in a tree of this project: the headers are read from the
# tree's include folder beside the library. Options go to the Python script
# (--readelf, --objdump for other targets).
set -euo pipefail
lib=$1
shift
exec python3 "$(dirname "${BASH_SOURCE[0]}")/check-exports.py" "$lib" --include "$(dirname "$lib")/include" "$@"
