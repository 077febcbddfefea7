#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The export rule of tev_core, for ELF shared objects and PE DLLs alike.

A library exports the interface of namespace TEV and the stopwatch, and
nothing else:
  - every exported name lies in TEV:: or SimpleTimer::, directly or as the
    type information, virtual table or thunk of such a class;
  - no exported name is a private member of a public class, or lies in
    TEV::detail, unless cmake/exports-allowlist.txt lists it (private members
    that inline code in the headers calls);
  - no export is bound as a unique symbol, which would stop the library from
    unloading.
Private members are read from clang's syntax tree of the umbrella header, so
the check follows the headers without a list to keep.

Usage: check-exports.py LIBRARY --include DIR [--include DIR...]
                        [--readelf TOOL] [--objdump TOOL] [--clang TOOL]
                        [--cxxfilt TOOL] [--allowlist FILE]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("check-exports: %s failed:\n%s" % (" ".join(command), result.stderr))
    return result.stdout


# ---------------------------------------------------------------- exports

def elf_exports(library, readelf):
    """(name, binding) of every defined, non-local dynamic symbol."""
    exports = []
    for line in run([readelf, "--dyn-syms", "-W", library]).splitlines():
        fields = line.split()
        if len(fields) < 8 or not fields[0].endswith(":") or not fields[0][:-1].isdigit():
            continue
        binding, section, name = fields[4], fields[6], fields[7].split("@")[0]
        # The version node's own name is an absolute symbol, not an export.
        if section == "UND" or binding == "LOCAL" or (section == "ABS" and re.match(r"TEV_CORE_\d+$", name)):
            continue
        exports.append((name, binding))
    return exports


def pe_exports(library, objdump):
    """Names of the export table; a DLL has no symbol bindings."""
    exports = []
    in_table = False
    for line in run([objdump, "-p", library]).splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_table = True
            continue
        if in_table:
            match = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if not match:
                break
            exports.append((match.group(1), "GLOBAL"))
    return exports


def demangle(names, cxxfilt):
    if not names:
        return []
    result = subprocess.run([cxxfilt], input="\n".join(names) + "\n", stdout=subprocess.PIPE, text=True,
                            check=True)
    demangled = result.stdout.splitlines()
    assert len(demangled) == len(names)
    return demangled


# ---------------------------------------------------------------- private members

def private_members(clang, includes):
    """The private members and private nested types of every class in the
    umbrella header: (qualified names that are private in every declaration,
    mangled names of the private ones among overloads of mixed access)."""
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as source:
        source.write("#include <tev_core.h>\n")
    try:
        members = []
        for root in ("TEV", "SimpleTimer"):
            command = [clang, "-std=c++17", "-fsyntax-only", "-Xclang", "-ast-dump=json",
                       "-Xclang", "-ast-dump-filter=" + root]
            for directory in includes:
                command += ["-I", directory]
            text = run(command + [source.name])
            decoder = json.JSONDecoder()
            at = text.find("{")
            while at != -1:
                node, end = decoder.raw_decode(text, at)
                walk(node, [], members)
                at = text.find("{", end)
    finally:
        os.unlink(source.name)
    accesses = {}
    for name, access, _ in members:
        accesses.setdefault(name, set()).add(access)
    private = {n for n, a in accesses.items() if a == {"private"}}
    mixed = {n for n, a in accesses.items() if "private" in a and len(a) > 1}
    mangled = {same_structor(m) for n, a, m in members if n in mixed and a == "private" and m}
    return private, mangled


def same_structor(mangled):
    """One spelling for the variants of a constructor or destructor."""
    return re.sub(r"D[012]E", "D1E", re.sub(r"C[123]E", "C1E", mangled))


SCOPES = ("NamespaceDecl", "CXXRecordDecl", "ClassTemplateSpecializationDecl")


def walk(node, scope, members, access=None):
    name = node.get("name")
    if name and scope and access and not node.get("isImplicit"):
        members.append(("::".join(scope + [name]), access, node.get("mangledName")))
    kind = node.get("kind")
    inner = scope + [name] if kind in SCOPES and name else scope
    # Members take the access of the last access specifier before them, or
    # the default of the class key; the tree does not mark every member.
    current = None
    if kind in ("CXXRecordDecl", "ClassTemplateSpecializationDecl"):
        current = "private" if node.get("tagUsed") == "class" else "public"
    for child in node.get("inner", []):
        if child.get("kind") == "AccessSpecDecl":
            current = child.get("access")
            continue
        # A class's own name appears again inside it, implicitly; skip that one.
        if child.get("kind") == "CXXRecordDecl" and child.get("isImplicit"):
            continue
        walk(child, inner, members, (child.get("access") or current) if current else None)


# ---------------------------------------------------------------- names

PREFIXES = ("typeinfo for ", "typeinfo name for ", "vtable for ", "VTT for ", "virtual thunk to ",
            "non-virtual thunk to ", "guard variable for ", "construction vtable for ")
OPERATOR = re.compile(r"operator(\(\)|\[\]|<<=|>>=|<<|>>|<=>|<=|>=|->\*|->|<|>|==|!=|[-+*/%^&|~!=,]=?|"
                      r"\s+[\w:<> *&]+?(?=\())")


def entity(demangled):
    """The qualified name a symbol belongs to, without template arguments,
    parameters or ABI tags: "TEV::Logging::LogManager::splitString"."""
    text = demangled
    # The table of a base inside a derived class belongs to the derived one.
    if text.startswith("construction vtable for ") and "-in-" in text:
        text = text.rsplit("-in-", 1)[1]
    for prefix in PREFIXES:
        if text.startswith(prefix):
            text = text[len(prefix):]
            break
    operators = []

    def hide(match):
        operators.append(match.group(0))
        return "\x00%d\x00" % (len(operators) - 1)

    text = OPERATOR.sub(hide, text)
    text = re.sub(r"\[abi:\w+\]", "", text)
    cut = text.find("(")
    if cut != -1:
        text = text[:cut]
    plain, depth = [], 0
    for ch in text:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif depth == 0:
            plain.append(ch)
    text = "".join(plain).strip()
    return re.sub(r"\x00(\d+)\x00", lambda m: operators[int(m.group(1))], text)


def read_allowlist(path):
    permanent, temporary, section = set(), set(), None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
                continue
            if not line or line.startswith("#"):
                continue
            (temporary if section == "temporary" else permanent).add(line)
    return permanent, temporary


def covered(name, entries):
    return any(name == e or name.startswith(e + "::") for e in entries)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("library")
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--clang", default="clang++")
    parser.add_argument("--cxxfilt", default="c++filt")
    parser.add_argument("--allowlist", default=os.path.join(ROOT, "cmake", "exports-allowlist.txt"))
    args = parser.parse_args()

    with open(args.library, "rb") as f:
        magic = f.read(4)
    if magic == b"\x7fELF":
        exports = elf_exports(args.library, args.readelf)
        ignored = {"_init", "_fini", "_edata", "_end", "__bss_start"}
    elif magic[:2] == b"MZ":
        exports = pe_exports(args.library, args.objdump)
        ignored = set()
    else:
        sys.exit("check-exports: %s is neither ELF nor PE" % args.library)
    exports = [(n, b) for n, b in exports if n not in ignored]
    if not exports:
        sys.exit("check-exports: %s exports nothing: the reader found no export table" % args.library)

    private, private_mangled = private_members(args.clang, args.include)
    if not any(p.startswith("TEV::") for p in private):
        sys.exit("check-exports: found no private member in the headers; the syntax tree was not read")
    permanent, temporary = read_allowlist(args.allowlist)
    allowed = permanent | temporary

    problems, used = [], set()
    names = demangle([n for n, _ in exports], args.cxxfilt)
    for (mangled, binding), name in zip(exports, names):
        qualified = entity(name)
        parts = qualified.split("::")
        if binding == "UNIQUE":
            problems.append("unique symbol, which stops unloading: " + name)
        if name.startswith("construction vtable for ") and "-in-TEV::" not in name:
            problems.append("not of the TEV interface: " + name)
        elif parts[0] not in ("TEV", "SimpleTimer") or len(parts) < 2:
            problems.append("not of the TEV interface: " + name)
            continue
        hidden = []
        if "detail" in parts:
            hidden.append("in TEV::detail")
        if any("::".join(parts[:k]) in private for k in range(2, len(parts) + 1)) or \
                same_structor(mangled) in private_mangled:
            hidden.append("private")
        if hidden:
            entries = [e for e in allowed if covered(qualified, [e])]
            if entries:
                used.update(entries)
            else:
                problems.append("%s: %s" % (" and ".join(hidden), name))

    for entry in sorted(temporary - used):
        print("note: temporary allowlist entry no longer exported: " + entry)
    if problems:
        print("%s: %d exports break the export rule:" % (os.path.basename(args.library), len(problems)))
        for p in sorted(set(problems)):
            print("  " + p)
        return 1
    print("%d exported symbols, all of the TEV interface; %d private ones allowed by the list%s"
          % (len(exports), len([n for n in names if covered(entity(n), used)]),
             " (%d temporarily)" % len(used & temporary) if used & temporary else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
