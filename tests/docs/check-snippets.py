#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""check-snippets.py --compiler CXX [--flag F]... --include DIR --library FILE
                     [--work DIR] FILE.md...

Compiles and runs every C++ block of the given Markdown files against the
built library, so that the README and the docs pages show only code that
works. A block is a complete program, unless an HTML comment on the line
before it says

    <!-- continues the block before -->

in which case it is appended to the block before it, and only the joined
text is compiled. A text block whose line before says

    <!-- output of the block before -->

is what the program before it must print, line for line; white space at the
end of a line is not compared, since a page does not show it. A C++ block whose line
before says <!-- not a program --> is skipped (for text that only shows a
declaration); there should be few of them.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

CONTINUES = "<!-- continues the block before -->"
OUTPUT = "<!-- output of the block before -->"
SKIP = "<!-- not a program -->"


class Program:
    def __init__(self, source, line, code):
        self.source, self.line, self.code = source, line, code
        self.expected = None

    @property
    def label(self):
        return f"{os.path.basename(self.source)}:{self.line}"


def blocks(path):
    """(line, language, text, marker) of every fenced block."""
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^(```+)\s*([\w+-]*)\s*$", lines[i])
        if not m:
            i += 1
            continue
        fence, language, start = m.group(1), m.group(2), i
        marker = ""
        j = start - 1
        while j >= 0 and lines[j].strip() == "":
            j -= 1
        if j >= 0 and lines[j].strip().startswith("<!--"):
            marker = lines[j].strip()
        i += 1
        body = []
        while i < len(lines) and lines[i].rstrip() != fence:
            body.append(lines[i])
            i += 1
        i += 1
        yield start + 1, language, "\n".join(body) + "\n", marker


def programs(path):
    found = []
    last = None  # the program the next block may continue or show the output of
    for line, language, text, marker in blocks(path):
        if language in ("cpp", "c++"):
            if marker == SKIP:
                last = None
                continue
            # Compiler messages point at the page: the block's first line
            # is the one after its fence.
            text = f'#line {line + 1} "{path}"\n' + text
            if marker == CONTINUES:
                if last is None:
                    raise SystemExit(f"{path}:{line}: continues no C++ block")
                last.code += text
                continue
            last = Program(path, line, text)
            found.append(last)
        elif marker == OUTPUT:
            if last is None:
                raise SystemExit(f"{path}:{line}: the output of no C++ block")
            last.expected = text
        elif marker == CONTINUES:
            raise SystemExit(f"{path}:{line}: only a C++ block can continue one")
    return found


def trimmed(text):
    return text.rstrip("\n").split("\n")


def check(program, args, index):
    stem = os.path.join(args.work, f"snippet{index}")
    with open(stem + ".cpp", "w", encoding="utf-8") as out:
        out.write(program.code)
    library_dir = os.path.dirname(os.path.abspath(args.library))
    command = [args.compiler, *args.flag, "-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
               "-I", args.include, stem + ".cpp", "-o", stem, args.library,
               f"-Wl,-rpath,{library_dir}"]
    built = subprocess.run(command, capture_output=True, text=True)
    if built.returncode != 0:
        return f"{program.label}: does not compile\n{built.stdout}{built.stderr}"
    try:
        ran = subprocess.run([stem], capture_output=True, text=True, timeout=60, env=args.env)
    except subprocess.TimeoutExpired:
        return f"{program.label}: did not end within 60 s"
    if ran.returncode != 0:
        return f"{program.label}: exited with {ran.returncode}\n{ran.stdout}{ran.stderr}"
    if program.expected is not None and trimmed(ran.stdout) != trimmed(program.expected):
        return (f"{program.label}: printed\n{ran.stdout}--- instead of what the page shows\n"
                f"{program.expected}---")
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--flag", action="append", default=[])
    parser.add_argument("--include", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--work", default="snippets")
    parser.add_argument("--first-has-output", action="store_true",
                        help="fail unless the first program of the first file has its output shown")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    args.flag = [f for f in args.flag if f]
    os.makedirs(args.work, exist_ok=True)
    # The programs run as a user's would: no log channel or processor count
    # set from outside.
    args.env = {k: v for k, v in os.environ.items()
                if not re.match(r"^(TEV_\w+_(LOG|LEVEL|PREFIX|FLUSH)|NUMBER_OF_PROCESSORS)$", k)}

    all_programs = []
    for page in args.pages:
        all_programs += programs(page)
    if not all_programs:
        raise SystemExit("no C++ block found")
    if args.first_has_output and all_programs[0].expected is None:
        raise SystemExit(f"{all_programs[0].label}: the first example shows no output")

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda p: check(p[1], args, p[0]), enumerate(all_programs)))
    failures = [r for r in results if r]
    for program, result in zip(all_programs, results):
        checked = " and its output" if program.expected is not None else ""
        print(f"FAIL {program.label}" if result else f"ok   {program.label}: compiled, ran{checked}")
    for failure in failures:
        print(failure)
    print(f"{len(all_programs) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
