#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: the tree's licensing. reuse lint: every file has its copyright and
# licence (from its own lines or .reuse/dep5), every licence named is one of
# SPDX's and has its text in LICENSES/. Then every tracked file that dep5
# covers only through its catch-all paragraph, as a source that can hold a
# comment, must carry its own licence line near its top, since copies of it
# (installed headers, scripts) travel without dep5.
# `reuse annotate --license Apache-2.0 FILE` adds the line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tev_require_packages reuse

cd "$TEV_ROOT"
reuse lint
git ls-files -z | /usr/bin/python3 -c '
import sys
from debian.copyright import Copyright
dep5 = Copyright(open(".reuse/dep5", encoding="utf-8"))
missing = []
for path in sys.stdin.read().split("\0"):
    if path and dep5.find_files_paragraph(path).files == ("*",):
        with open(path, encoding="utf-8", errors="replace") as f:
            if not any("SPDX-License-Identifier:" in f.readline() for _ in range(3)):
                missing.append(path)
for path in missing:
    print("no licence line in the first three lines: " + path)
sys.exit(1 if missing else 0)'
echo "every source carries its licence line"
