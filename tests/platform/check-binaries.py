#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Checks of the built binaries themselves: ELF files of any class, byte
order and processor through pyelftools, Windows DLLs through pefile and
Windows objects through pefile's COFF header layouts.

  check-binaries.py marker LIBRARY
  check-binaries.py startup LIBRARY [--skip REASON]
      the start-up tables hold the run time's functions only (and on ELF
      the logging's fork-handler registration).
  check-binaries.py tls LIBRARY          no STATIC_TLS flag (ELF)
  check-binaries.py unique LIBRARY       no export bound as unique (ELF)
  check-binaries.py constant LIBRARY SYMBOL...
      each SYMBOL (mangled) is data local to the library in a read-only
      section (ELF).
  check-binaries.py kernels --objects=A;B... --kernels=SRC;SRC...
      no object of a kernel source defines a weak or comdat symbol.
  check-binaries.py rva LIBRARY SYMBOL -- COMMAND...
      runs COMMAND with TEV_SYMBOL_RVA set to the symbol's address relative
      to the DLL's start, for a test that reads it in the loaded library.

Runs with Debian's python3, which has python3-pyelftools and python3-pefile.
"""

import argparse
import importlib
import os
import re
import struct
import subprocess
import sys

MARKER = b"<NorvaIP#0000447>"

# The run time's own start-up functions: the registration of the
# exception-handling frames where the loader does not do it, on 64-bit ARM
# the GCC run time's probe for the atomic instructions; on Windows the frame
# registration of 32-bit GCC code and the callbacks of the run time's
# thread-local storage.
RUNTIME_STARTUP = {"frame_dummy", "init_have_lse_atomics", "register_frame_ctor", "__dyn_tls_init",
                   "__dyn_tls_dtor", "__mingw_TLScallback"}
# The one function of the library that loading runs, on ELF only:
# TEV::Logging::registerForkHandlersAtLoad(), which installs the fork
# handlers. Windows has no fork.
LIBRARY_STARTUP_ELF = {"_ZN3TEV7Logging26registerForkHandlersAtLoadEv"}

# What compilers put into every object whatever its flags: the thunks of
# 32-bit x86 code that read the program counter, and the pointer to the C++
# run time's exception personality routine (data, not code).
KERNEL_EXEMPT = re.compile(r"^(__x86\.get_pc_thunk\.[a-z]+|DW\.ref\.__gxx_personality_v0)$")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def need(module, package):
    try:
        return importlib.import_module(module)
    except ImportError:
        fail("%s is missing: apt-get install %s" % (module, package))


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


# ---------------------------------------------------------------- ELF

def elf_open(path):
    return need("elftools.elf.elffile", "python3-pyelftools").ELFFile(open(path, "rb"))


def elf_symbols(elf, name=".symtab"):
    table = elf.get_section_by_name(name)
    return list(table.iter_symbols()) if table is not None else None


def elf_startup(elf):
    """Names of the functions the .init_array and .ctors slots point to."""
    symbols = elf_symbols(elf) or []
    # The first name of each address, as the table lists them.
    functions = {s["st_value"]: s.name for s in reversed(symbols)
                 if s["st_info"]["type"] == "STT_FUNC" and s["st_shndx"] != "SHN_UNDEF"}
    # The dynamic relocations by the slot they fill: (symbol table, symbol
    # index, addend where the table carries addends).
    relocations = {}
    for section in elf.iter_sections():
        if section["sh_type"] in ("SHT_REL", "SHT_RELA") and section["sh_flags"] & 2:  # SHF_ALLOC
            table = elf.get_section(section["sh_link"])
            for r in section.iter_relocations():
                relocations[r["r_offset"]] = (table, r["r_info_sym"], r["r_addend"] if section.is_RELA() else None)
    size, order = elf.elfclass // 8, "little" if elf.little_endian else "big"
    startup, found = [], False
    for name in (".init_array", ".ctors"):
        section = elf.get_section_by_name(name)
        if section is None:
            continue
        found = True
        data = section.data()
        for at in range(0, len(data), size):
            value = int.from_bytes(data[at:at + size], order)
            table, index, addend = relocations.get(section["sh_addr"] + at, (None, 0, None))
            if index:
                startup.append(table.get_symbol(index).name)
                continue
            # A relative relocation: RELA tables carry the target (the
            # riscv64 and s390x linkers leave 0 in the slot), REL tables
            # keep it in the slot.
            if addend is not None:
                value = addend
            # .ctors holds the markers -1 and 0 around its entries.
            if value in (0, (1 << (8 * size)) - 1):
                continue
            # Thumb functions carry their mode in bit 0 of the address.
            startup.append(functions.get(value) or functions.get(value & ~1) or "?%#x" % value)
    return found, startup, [s.name for s in symbols]


def elf_constant(elf, wanted):
    problems, found = [], set()
    for s in elf_symbols(elf) or []:
        if s.name not in wanted:
            continue
        found.add(s.name)
        kind, binding, index = s["st_info"]["type"], s["st_info"]["bind"], s["st_shndx"]
        section = elf.get_section(index) if isinstance(index, int) else None
        if kind != "STT_OBJECT" or binding != "STB_LOCAL":
            problems.append("%s is %s %s, not data local to the library" % (s.name, binding, kind))
        elif section is None or not section["sh_flags"] & 2 or section["sh_flags"] & 1:  # ALLOC, WRITE
            problems.append("%s is in %s, not in a read-only section" % (s.name, section.name if section else index))
    return problems + ["no symbol %s" % name for name in wanted if name not in found]


def elf_weak_definitions(path):
    """Weak and unique definitions, and comdat groups, of an ELF object."""
    elf = elf_open(path)
    # STB_LOOS is STB_GNU_UNIQUE.
    found = ["weak symbol " + s.name for s in elf_symbols(elf) or []
             if s["st_info"]["bind"] in ("STB_WEAK", "STB_LOOS") and s["st_shndx"] != "SHN_UNDEF"]
    order = "little" if elf.little_endian else "big"
    for section in elf.iter_sections():
        if section["sh_type"] == "SHT_GROUP" and int.from_bytes(section.data()[:4], order) & 1:  # GRP_COMDAT
            found.append("comdat group of " + elf.get_section(section["sh_link"]).get_symbol(section["sh_info"]).name)
    return [f for f in found if not KERNEL_EXEMPT.match(f.split()[-1])]


# ---------------------------------------------------------------- COFF and PE

def c_string(data, at):
    return bytes(data[at:data.find(b"\0", at)]).decode()


def coff_symbols(data, header):
    """The COFF symbol table (of an object, or the one GNU ld keeps in
    unstripped images): [(name, value, section number, storage class)]."""
    table, count = header.PointerToSymbolTable, header.NumberOfSymbols
    result, i = [], 0
    while i < count:
        raw, value, number, _, storage, aux = struct.unpack_from("<8sIhHBB", data, table + 18 * i)
        # A long name is an offset into the string table after the symbols.
        name = c_string(data, table + 18 * count + struct.unpack_from("<I", raw, 4)[0]) \
            if raw[:4] == b"\0\0\0\0" else raw.rstrip(b"\0").decode()
        result.append((name, value, number, storage))
        i += 1 + aux
    return result


def coff_weak_definitions(path):
    """Weak externals and comdat sections of a COFF object."""
    pefile = need("pefile", "python3-pefile")
    data = open(path, "rb").read()
    header = pefile.Structure(pefile.PE.__IMAGE_FILE_HEADER_format__)
    header.__unpack__(data[:20])
    found = []
    for n in range(header.NumberOfSections):
        section = pefile.Structure(pefile.PE.__IMAGE_SECTION_HEADER_format__)
        at = 20 + header.SizeOfOptionalHeader + 40 * n
        section.__unpack__(data[at:at + 40])
        if section.Characteristics & 0x1000:  # IMAGE_SCN_LNK_COMDAT
            name = section.Name.rstrip(b"\0").decode()
            if name.startswith("/"):
                name = c_string(data, header.PointerToSymbolTable + 18 * header.NumberOfSymbols + int(name[1:]))
            found.append("comdat section " + name)
    found += ["weak symbol " + name for name, _, _, storage in coff_symbols(data, header)
              if storage == 105]  # IMAGE_SYM_CLASS_WEAK_EXTERNAL
    # A comdat section is named after its symbol: .text$<symbol>.
    return [f for f in found if not KERNEL_EXEMPT.match(f.split()[-1].split("$")[-1])]


class Dll:
    def __init__(self, path):
        pefile = need("pefile", "python3-pefile")
        self.pe = pefile.PE(path, fast_load=True)
        self.pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]])
        self.base = self.pe.OPTIONAL_HEADER.ImageBase
        self.size = 8 if self.pe.OPTIONAL_HEADER.Magic == 0x20B else 4
        self.by_address, self.by_name = {}, {}
        underscored = self.size == 4
        for name, value, number, _ in coff_symbols(self.pe.__data__, self.pe.FILE_HEADER):
            # 32-bit Windows adds '_' before C-level names, and "@n" after
            # the names of stdcall functions.
            if underscored and name.startswith("_"):
                name = re.sub(r"@\d+$", "", name[1:])
            if not 0 < number <= len(self.pe.sections):
                continue
            address = self.base + self.pe.sections[number - 1].VirtualAddress + value
            self.by_name.setdefault(name, address)
            # Section symbols (".text") name an address only when nothing else does.
            if address not in self.by_address or self.by_address[address].startswith("."):
                self.by_address[address] = name

    def pointers(self, address):
        """The pointers from address on, up to the first 0."""
        result = []
        while value := int.from_bytes(self.pe.get_data(address - self.base + self.size * len(result), self.size),
                                      "little"):
            result.append(value)
        return result

    def startup(self):
        startup, found = [], False
        ctors = self.by_name.get("__CTOR_LIST__")
        if ctors is not None:
            found = True
            # -1, then the constructors, then 0.
            startup += [self.by_address.get(v, "?%#x" % v) for v in self.pointers(ctors + self.size)
                        if v != (1 << (8 * self.size)) - 1]
        tls = getattr(self.pe, "DIRECTORY_ENTRY_TLS", None)
        if tls is not None and tls.struct.AddressOfCallBacks:
            found = True
            startup += [self.by_address.get(v, "?%#x" % v) for v in self.pointers(tls.struct.AddressOfCallBacks)]
        return found, startup, list(self.by_name)


# ---------------------------------------------------------------- commands

def check_startup(library):
    if is_elf(library):
        found, startup, names = elf_startup(elf_open(library))
        allowed = RUNTIME_STARTUP | LIBRARY_STARTUP_ELF
    else:
        found, startup, names = Dll(library).startup()
        allowed = RUNTIME_STARTUP
    if not names:
        fail("the library has no symbol table: it is stripped, nothing to resolve against")
    if not found or not startup:
        fail("found no start-up function table to read in %s" % library)
    problems = ["start-up function %s is not the run time's" % s for s in startup if s not in allowed]
    problems += ["%s appears %d times" % (s, startup.count(s)) for s in LIBRARY_STARTUP_ELF if startup.count(s) > 1]
    # No compiler-made initialiser of a translation unit survives anywhere.
    problems += ["initialiser %s" % n for n in names if n.startswith("_GLOBAL__sub_I")]
    if problems:
        fail("loading runs code of the library:\n  " + "\n  ".join(problems))
    print("start-up functions, the run time's and those allowed: " + ", ".join(startup))


def check_tls(library):
    """An ELF library with initial-exec thread-locals is flagged STATIC_TLS:
    the loader must find room for them in the static TLS block, which a
    host may have used up before it loads a plugin linked against it."""
    dynamic = elf_open(library).get_section_by_name(".dynamic")
    if dynamic is None:
        fail("%s has no dynamic section" % library)
    flags = [t["d_val"] for t in dynamic.iter_tags() if t.entry.d_tag == "DT_FLAGS"]
    if any(f & 0x10 for f in flags):  # DF_STATIC_TLS
        fail("%s is flagged STATIC_TLS (initial-exec thread-locals)" % library)
    print("no STATIC_TLS flag")


def check_unique(library):
    """The loader never unloads a library that exports a unique symbol (a
    static local of an inline function or a template's static member)."""
    symbols = elf_symbols(elf_open(library), ".dynsym")
    if not symbols:
        fail("%s has no dynamic symbols" % library)
    unique = [s.name for s in symbols if s["st_info"]["bind"] == "STB_LOOS" and s["st_shndx"] != "SHN_UNDEF"]
    if unique:
        fail("exports bound as unique, which keep the library loaded:\n  " + "\n  ".join(unique))
    print("no export bound as unique among %d dynamic symbols" % len(symbols))


def check_kernels(objects, kernels):
    if not kernels:
        fail("no kernel sources given")
    failures = []
    for kernel in kernels:
        matching = [o for o in objects if re.search("/%s\\.(o|obj)$" % re.escape(kernel), o)]
        if not matching:
            fail("no object file of %s among the library's objects" % kernel)
        path = matching[-1]
        found = elf_weak_definitions(path) if is_elf(path) else coff_weak_definitions(path)
        failures += ["%s: %s" % (kernel, f) for f in found]
    if failures:
        fail("objects built with instruction-set flags define weak or comdat symbols; keep inline code "
             "of the library out of these files:\n  " + "\n  ".join(failures))
    print("no weak or comdat symbols in " + ", ".join(kernels))


def main():
    argv = sys.argv[1:]
    command = argv[argv.index("--") + 1:] if "--" in argv else []
    if command:
        argv = argv[:argv.index("--")]
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=("marker", "startup", "tls", "unique", "constant", "kernels", "rva"))
    parser.add_argument("library", nargs="?")
    parser.add_argument("symbols", nargs="*")
    parser.add_argument("--skip", help="report a skip for this reason (exit code 77)")
    parser.add_argument("--objects", default="")
    parser.add_argument("--kernels", default="")
    args = parser.parse_args(argv)
    if args.skip:
        print("SKIPPED: " + args.skip)
        return 77
    if args.command == "kernels":
        check_kernels([o for o in args.objects.split(";") if o], [k for k in args.kernels.split(";") if k])
        return 0
    with open(args.library, "rb") as f:
        contents = f.read()
    if contents[:4] != b"\x7fELF" and contents[:2] != b"MZ":
        fail("%s is neither ELF nor PE" % args.library)
    if args.command == "marker":
        # With its terminating NUL: the text is stored whole, not as a
        # prefix of something longer.
        if MARKER + b"\0" not in contents:
            fail("no audit marker %s in %s" % (MARKER.decode(), args.library))
        print("audit marker present")
    elif args.command == "startup":
        check_startup(args.library)
    elif args.command == "tls":
        check_tls(args.library)
    elif args.command == "unique":
        check_unique(args.library)
    elif args.command == "constant":
        if not args.symbols:
            fail("no symbol to check")
        problems = elf_constant(elf_open(args.library), args.symbols)
        if problems:
            fail("not constant data of the library:\n  " + "\n  ".join(problems))
        print("constant data local to the library: " + ", ".join(args.symbols))
    elif args.command == "rva":
        dll = Dll(args.library)
        if args.symbols[0] not in dll.by_name:
            fail("no symbol %s in %s" % (args.symbols[0], args.library))
        env = dict(os.environ, TEV_SYMBOL_RVA="%#x" % (dll.by_name[args.symbols[0]] - dll.base))
        return subprocess.call(command, env=env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
