#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""check-includes.py [ROOT]: every include of the library's own headers
names a file that exists, and includes between the library's folders point
downwards only (see the map at the top of CONTRIBUTING.md).

- <tev_core.h> and <tev_core/...> must exist under include/; a quoted
  include must exist beside the including file or under one of the folders
  its area has on the include path (src/ for the library's sources; tests/,
  src/, include/ and fuzz/ for tests, benchmarks and fuzz targets).
- Public headers (include/) include only <tev_core/...> and system headers:
  never a quoted path, which a host would not find.
- A file of the library (include/ or src/) may include its own folder's
  headers and those of the folders below it in ALLOWED, nothing else.
Other angle includes (the standard library, Boost, the system) are not
checked. Prints each offending include and exits 1; 0 when all hold.
"""

import os
import re
import sys

# What each folder of the library may include besides itself. "base" is
# Export.h, Version.h and detail/, which use nothing of the library.
ALLOWED = {
    "base": set(),
    "platform": {"base"},
    "exceptions": {"base", "platform"},
    "math": {"base", "platform", "exceptions"},
    "logging": {"base", "platform", "exceptions"},
    "math/region_2d": {"base", "platform", "exceptions", "math"},
    "umbrella": {"base", "platform", "exceptions", "math", "math/region_2d", "logging"},
}
AREAS = ("include", "src", "tests", "bench", "fuzz", "examples")
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def family(relative):
    """The folder of a library file, from its path below include/tev_core/
    or src/ (or "umbrella" for include/tev_core.h); None if unknown."""
    if relative == "include/tev_core.h":
        return "umbrella"
    for prefix in ("include/tev_core/", "src/"):
        if relative.startswith(prefix):
            inner = relative[len(prefix):]
            break
    else:
        return None
    if "/" not in inner or inner.startswith("detail/"):
        return "base"
    if inner.startswith("math/region_2d/"):
        return "math/region_2d"
    top = inner.split("/")[0]
    return top if top in ALLOWED else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    checked = 0
    for area in AREAS:
        for folder, _, files in os.walk(os.path.join(root, area)):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                library = area in ("include", "src")
                own = family(relative) if library else None
                if library and own is None:
                    problems.append("%s: a folder with no place in the include map" % relative)
                    continue
                if area == "src":
                    search = ["src"]
                elif area == "examples" or area == "include":
                    search = []
                else:
                    search = ["tests", "src", "include", "fuzz"]
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = f.read().splitlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, target = match.group(1) == '"', match.group(2)
                    where = "%s:%d: %s" % (relative, number, line.strip())
                    if not quoted and not (target == "tev_core.h" or target.startswith("tev_core/")):
                        continue
                    checked += 1
                    if area == "include" and quoted:
                        problems.append(where + ": a public header includes by a quoted path")
                        continue
                    candidates = [os.path.join(root, "include", target)]
                    if quoted:
                        candidates = [os.path.join(folder, target)] + [os.path.join(root, d, target) for d in search]
                    found = next((c for c in candidates if os.path.isfile(c)), None)
                    if found is None:
                        problems.append(where + ": no such file")
                        continue
                    if not library:
                        continue
                    found_relative = os.path.relpath(found, root).replace(os.sep, "/")
                    theirs = family(found_relative)
                    if theirs is None:
                        problems.append(where + ": includes %s, outside the library's folders" % found_relative)
                    elif theirs != own and theirs not in ALLOWED[own]:
                        problems.append(where + ": %s includes %s, above or beside it" % (own, theirs))
    for problem in problems:
        print(problem)
    print("%d includes of the library's headers checked, %d problems" % (checked, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
