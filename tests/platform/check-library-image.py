#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks of the built shared library file itself, read with binutils: the
audit marker it carries, what loading it runs, and which data are constant.
ELF files (any class, byte order and processor) through readelf, PE files
through objdump.

Usage:
  check-library-image.py marker LIBRARY
  check-library-image.py tls LIBRARY --readelf TOOL
  check-library-image.py startup LIBRARY --readelf TOOL | --objdump TOOL [--skip REASON]
  check-library-image.py constant LIBRARY SYMBOL... --readelf TOOL
      each SYMBOL (demangled) is data local to the library in a read-only
      section: a table built at run time or exported would fail.
  check-library-image.py rva LIBRARY SYMBOL --objdump TOOL -- COMMAND...
      runs COMMAND with TEV_SYMBOL_RVA set to the symbol's address relative
      to the image's start, for a test that reads it in the loaded library.
"""

import argparse
import os
import re
import subprocess
import sys

MARKER = b"<NorvaIP#0000447>"

# The run-time's own start-up functions: the registration of the
# exception-handling frames where the loader does not do it, on 64-bit ARM
# the GCC run time's probe for the atomic instructions; on Windows the frame
# registration of 32-bit GCC code and the callbacks of the run-time's
# thread-local storage.
# The library's own one, where processes fork: it registers the fork handlers
# and constructs nothing.
LIBRARY_STARTUP = {"_ZN3TEV7Logging26registerForkHandlersAtLoadEv"}
RUNTIME_STARTUP = {"frame_dummy", "init_have_lse_atomics", "register_frame_ctor", "__dyn_tls_init",
                   "__dyn_tls_dtor", "__mingw_TLScallback"}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        fail("%s failed:\n%s" % (" ".join(command), result.stderr))
    return result.stdout


def hex_bytes(dump):
    """The bytes of a readelf -x or objdump -s dump, with the address of
    the first: [(address, bytes)] per line."""
    lines = []
    for line in dump.splitlines():
        match = re.match(r"\s*(?:0x)?([0-9a-f]+) ((?:[0-9a-f]{2,8} ){1,4})", line + " ")
        if match:
            lines.append((int(match.group(1), 16), bytes.fromhex("".join(match.group(2).split()))))
    return lines


def memory(dump):
    """Address -> byte over every dumped line."""
    result = {}
    for address, data in hex_bytes(dump):
        for i, b in enumerate(data):
            result[address + i] = b
    return result


def word(mem, address, size, order):
    if any(address + i not in mem for i in range(size)):
        return None
    return int.from_bytes(bytes(mem[address + i] for i in range(size)), order)


# ---------------------------------------------------------------- ELF

def elf_sections(library, readelf):
    """Section index -> (name, address, size, flags)."""
    sections = {}
    for line in run([readelf, "-SW", library]).splitlines():
        match = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+"
                         r"\s+([A-Za-z]*)\s+\d+\s+\d+\s+\d+\s*$", line)
        if match:
            sections[int(match.group(1))] = (match.group(2), int(match.group(3), 16), int(match.group(4), 16),
                                              match.group(5))
    return sections


def elf_constant_data(library, readelf, wanted):
    """Problems with the symbols of wanted as constant data local to the
    library: [] when every one is."""
    sections = elf_sections(library, readelf)
    found, problems, table = set(), [], None
    for line in run([readelf, "-sW", "-C", library]).splitlines():
        if line.startswith("Symbol table"):
            table = "'.symtab'" in line
            continue
        fields = line.split()
        if not table or len(fields) < 8 or not fields[0].endswith(":"):
            continue
        name = " ".join(fields[7:])
        if name not in wanted:
            continue
        found.add(name)
        kind, binding, index = fields[3], fields[4], fields[6]
        section = sections.get(int(index)) if index.isdigit() else None
        if kind != "OBJECT" or binding != "LOCAL":
            problems.append("%s is %s %s, not data local to the library" % (name, binding, kind))
        elif section is None or "A" not in section[3] or "W" in section[3]:
            problems.append("%s is in %s, not in a read-only section"
                            % (name, section[0] if section else "section " + index))
    problems += ["no symbol %s" % name for name in wanted if name not in found]
    return problems


def elf_facts(library, readelf):
    header = run([readelf, "-hW", library])
    size = 8 if re.search(r"Class:\s+ELF64", header) else 4
    order = "big" if "big endian" in header else "little"

    sections = {name: (address, length) for name, address, length, _ in elf_sections(library, readelf).values()}

    functions, names, table = {}, [], None
    for line in run([readelf, "-sW", library]).splitlines():
        if line.startswith("Symbol table"):
            table = "'.symtab'" in line
            continue
        fields = line.split()
        if table and len(fields) >= 8 and fields[0].endswith(":"):
            names.append(fields[7])
            if fields[3] == "FUNC" and fields[6] != "UND":
                functions.setdefault(int(fields[1], 16), fields[7])

    # Relocations by the slot they fill: (type, symbol name or None, addend
    # or None where the table keeps addends in the slots).
    relocations = {}
    for line in run([readelf, "-rW", library]).splitlines():
        match = re.match(r"([0-9a-f]+)\s+[0-9a-f]+\s+(R_\w+)\s*(.*)$", line)
        if not match:
            continue
        rest = match.group(3).split()
        symbol, addend = None, None
        if len(rest) == 1:
            addend = int(rest[0], 16)
        elif len(rest) >= 2:
            symbol = rest[1]
            if len(rest) >= 4:
                addend = int(rest[3], 16) * (-1 if rest[2] == "-" else 1)
        relocations[int(match.group(1), 16)] = (match.group(2), symbol, addend)

    def function_at(value):
        # Thumb functions carry their mode in bit 0 of the address.
        return functions.get(value) or functions.get(value & ~1)

    startup, found_table = [], False
    for array in (".init_array", ".ctors"):
        if array not in sections:
            continue
        found_table = True
        start, length = sections[array]
        mem = memory(run([readelf, "-x", array, library]))
        for slot in range(start, start + length, size):
            stored = word(mem, slot, size, order)
            if stored is None:
                fail("cannot read the %s slot at %#x" % (array, slot))
            reloc = relocations.get(slot)
            if reloc is None:
                value = stored
            elif reloc[0].endswith("_RELATIVE"):
                # RELA tables carry the addend (the riscv64 and s390x linkers
                # leave 0 in the slot); REL tables keep it in the slot.
                value = reloc[2] if reloc[2] is not None else stored
            elif reloc[1] is not None:
                startup.append(reloc[1].split("@")[0])
                continue
            else:
                fail("the %s slot at %#x is filled by a relocation this check does not know: %s"
                     % (array, slot, reloc[0]))
            # .ctors holds the markers -1 and 0 around its entries.
            if value in (0, (1 << (8 * size)) - 1):
                continue
            startup.append(function_at(value) or "?%#x" % value)
    return found_table, startup, names


# ---------------------------------------------------------------- PE

def pe_facts(library, objdump):
    private = run([objdump, "-p", library])
    base = image_base(private)
    wide = "PE32+" in private or re.search(r"Magic\s+020b", private) is not None
    size = 8 if wide else 4

    symbols, names, by_name = pe_symbols(library, objdump)

    def read_pointers(va, count=None):
        """Pointers from va on, up to the first 0 (or count of them)."""
        result = []
        while count is None or len(result) < count:
            dump = run([objdump, "-s", "--start-address=%#x" % va, "--stop-address=%#x" % (va + size), library])
            value = word(memory(dump), va, size, "little")
            if value is None:
                fail("cannot read the pointer at %#x" % va)
            if count is None and value == 0:
                break
            result.append(value)
            va += size
        return result

    startup, found_table = [], False
    ctor_list = by_name.get("__CTOR_LIST__")
    if ctor_list is not None:
        found_table = True
        # -1, then the constructors, then 0.
        for value in read_pointers(ctor_list + size)[0:]:
            if value == (1 << (8 * size)) - 1:
                continue
            startup.append(symbols.get(value, "?%#x" % value))
    tls = re.search(r"Entry 9 ([0-9a-f]+) [0-9a-f]+ Thread Storage Directory", private)
    if tls and int(tls.group(1), 16) != 0:
        directory = base + int(tls.group(1), 16)
        # AddressOfCallBacks is the fourth field of the directory.
        callbacks = read_pointers(directory + 3 * size, 1)[0]
        if callbacks != 0:
            found_table = True
            for value in read_pointers(callbacks):
                startup.append(symbols.get(value, "?%#x" % value))
    return found_table, startup, names


# ---------------------------------------------------------------- static TLS

def check_no_static_tls(library, readelf):
    """An ELF library with initial-exec thread-locals is flagged STATIC_TLS:
    the loader must find room for them in the static TLS block, which a
    host may have used up before it loads a plugin linked against it."""
    dynamic = run([readelf, "-dW", library])
    flags = [line for line in dynamic.splitlines() if re.search(r"\(FLAGS\)", line)]
    if any("STATIC_TLS" in line for line in flags):
        fail("%s is flagged STATIC_TLS (initial-exec thread-locals):\n  %s" % (library, "\n  ".join(flags)))
    print("no STATIC_TLS flag")
    return 0


# ---------------------------------------------------------------- commands

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=("marker", "startup", "constant", "rva", "tls"))
    parser.add_argument("library")
    parser.add_argument("symbols", nargs="*")
    parser.add_argument("--readelf")
    parser.add_argument("--objdump")
    parser.add_argument("--skip", help="report a skip for this reason (exit code 77)")
    argv = sys.argv[1:]
    command = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:len(argv) - len(command) - (1 if command else 0)])
    with open(args.library, "rb") as f:
        contents = f.read()
    is_elf = contents[:4] == b"\x7fELF"
    if not is_elf and contents[:2] != b"MZ":
        fail("%s is neither ELF nor PE" % args.library)

    if args.command == "marker":
        # With its terminating NUL: the text is stored whole, not as a
        # prefix of something longer.
        if MARKER + b"\0" not in contents:
            fail("no audit marker %s in %s" % (MARKER.decode(), args.library))
        print("audit marker present")
        return 0

    if args.command == "tls":
        return check_no_static_tls(args.library, args.readelf)

    if args.skip:
        print("SKIPPED: " + args.skip)
        return 77

    if args.command == "constant":
        if not args.symbols:
            fail("no symbol to check")
        problems = elf_constant_data(args.library, args.readelf, args.symbols)
        if problems:
            fail("not constant data of the library:\n  " + "\n  ".join(problems))
        print("constant data local to the library: " + ", ".join(args.symbols))
        return 0

    if args.command == "rva":
        symbols = pe_symbols(args.library, args.objdump)[2]
        symbol = args.symbols[0]
        if symbol not in symbols:
            fail("no symbol %s in %s" % (symbol, args.library))
        base = image_base(run([args.objdump, "-p", args.library]))
        env = dict(os.environ, TEV_SYMBOL_RVA="%#x" % (symbols[symbol] - base))
        return subprocess.call(command, env=env)

    found, startup, names = elf_facts(args.library, args.readelf) if is_elf else pe_facts(args.library, args.objdump)
    if not names:
        fail("the library has no symbol table: it is stripped, nothing to resolve against")
    if not found or not startup:
        fail("found no start-up function table to read in %s" % args.library)
    problems = ["start-up function %s is not the run time's" % s for s in startup
                if s not in RUNTIME_STARTUP | LIBRARY_STARTUP]
    # No compiler-made initialiser of a translation unit survives anywhere.
    problems += ["initialiser %s" % n for n in names if n.startswith("_GLOBAL__sub_I")]
    if problems:
        fail("loading runs code of the library:\n  " + "\n  ".join(problems))
    print("start-up functions, the run time's and the fork handlers' registration: " + ", ".join(startup))
    return 0


def image_base(private_headers):
    """The preferred load address from objdump -p's output."""
    return int(re.search(r"ImageBase\s+([0-9a-f]+)", private_headers).group(1), 16)


def pe_symbols(library, objdump):
    """The COFF symbol table that GNU ld keeps in unstripped images:
    (address -> name, all names, name -> address), addresses as loaded at
    the preferred base. Section symbols (".text") name an address only when
    nothing else does."""
    sections = {}
    for line in run([objdump, "-hw", library]).splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[0].isdigit():
            sections[int(fields[0]) + 1] = int(fields[3], 16)
    underscored = "pei-i386" in run([objdump, "-f", library])
    by_address, names, by_name = {}, [], {}
    # "[ n](sec s)(fl ..)(ty ..)(scl ..) (nx ..) 0x<value> name"; the value
    # is the offset in the section.
    for line in run([objdump, "-t", library]).splitlines():
        match = re.match(r"\[\s*\d+\]\(sec\s+(-?\d+)\).*\(nx \d+\) 0x([0-9a-f]+) (\S+)", line)
        if not match:
            continue
        name = match.group(3)
        # 32-bit Windows adds '_' before C-level names, and "@n" after the
        # names of stdcall functions.
        if underscored and name.startswith("_"):
            name = re.sub(r"@\d+$", "", name[1:])
        names.append(name)
        section = int(match.group(1))
        if section not in sections:
            continue
        address = sections[section] + int(match.group(2), 16)
        by_name.setdefault(name, address)
        if address not in by_address or (by_address[address].startswith(".") and not name.startswith(".")):
            by_address[address] = name
    return by_address, names, by_name


if __name__ == "__main__":
    sys.exit(main())
