// Checks of the built shared library itself: what loading it runs, what it
// exports, and the constant data it must carry. The library file is read in
// the target's own format: ELF (32 or 64 bits) on Linux, PE on Windows.

#include <tev_core.h>

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <elf.h>
#endif

#ifndef TEV_CORE_LIBRARY
#error "TEV_CORE_LIBRARY must name the built library"
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEV_INSTRUMENTED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TEV_INSTRUMENTED_BUILD 1
#endif
#endif

namespace {

std::vector<char> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// What the tests need to know of a library file, whatever its format.
struct ImageFacts {
    bool valid = false;
    std::string problem;       // why valid is false
    std::vector<char> bytes;   // the whole file
    bool hasSymbolTable = false;
    // The functions the loader or the run-time's start-up code calls before
    // any call into the library, by symbol name ("?" when none matches).
    std::vector<std::string> startupFunctions;
    // Every name of the file's own (not dynamic) symbol table.
    std::vector<std::string> symbolNames;
    // Exported names, by linkage name.
    std::vector<std::string> exports;
    // Exports bound as unique symbols, which stop a library from unloading.
    std::vector<std::string> uniqueExports;
    // Symbols by their address relative to the start of the loaded image.
    std::vector<std::pair<std::string, std::uint64_t>> symbolOffsets;
};

// The name of the symbol at offset; section symbols (".text") only when no
// other symbol is there.
std::string nameAt(const std::vector<std::pair<std::string, std::uint64_t>>& symbols, std::uint64_t offset) {
    std::string found = "?";
    for (const auto& entry : symbols)
        if (entry.second == offset) {
            if (!startsWith(entry.first, "."))
                return entry.first;
            found = entry.first;
        }
    return found;
}

#if !defined(_WIN32)

// ---------------------------------------------------------------- ELF
// The two classes of ELF file differ in their field widths only.
struct Elf32 {
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
    using Sym = Elf32_Sym;
    using Rel = Elf32_Rel;
    using Rela = Elf32_Rela;
    using Word = std::uint32_t;
    static unsigned type(Elf32_Word info) { return ELF32_R_TYPE(info); }
    static unsigned symbolType(unsigned char info) { return ELF32_ST_TYPE(info); }
    static unsigned symbolBinding(unsigned char info) { return ELF32_ST_BIND(info); }
};

struct Elf64 {
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
    using Sym = Elf64_Sym;
    using Rel = Elf64_Rel;
    using Rela = Elf64_Rela;
    using Word = std::uint64_t;
    static unsigned type(Elf64_Xword info) { return unsigned(ELF64_R_TYPE(info)); }
    static unsigned symbolType(unsigned char info) { return ELF64_ST_TYPE(info); }
    static unsigned symbolBinding(unsigned char info) { return ELF64_ST_BIND(info); }
};

// The relocation that stores "load address + addend" into a slot.
unsigned relativeRelocation(unsigned machine) {
    switch (machine) {
    case EM_X86_64: return R_X86_64_RELATIVE;
    case EM_386: return R_386_RELATIVE;
    case EM_AARCH64: return R_AARCH64_RELATIVE;
    default: return ~0u;
    }
}

template <class E>
class ElfReader {
public:
    explicit ElfReader(const std::vector<char>& file) : bytes(file) {
        const auto& header = at<typename E::Ehdr>(0);
        machine = header.e_machine;
        for (unsigned i = 0; i < header.e_shnum; ++i)
            sections.push_back(at<typename E::Shdr>(header.e_shoff + std::size_t(i) * header.e_shentsize));
        names = &sections.at(header.e_shstrndx);
    }

    void describe(ImageFacts& facts) const {
        std::vector<std::pair<std::string, std::uint64_t>> functions;
        for (const auto& symbol : symbols(".symtab", ".strtab")) {
            facts.symbolNames.push_back(symbol.second);
            facts.symbolOffsets.emplace_back(symbol.second, symbol.first.st_value);
            if (E::symbolType(symbol.first.st_info) == STT_FUNC)
                functions.emplace_back(symbol.second, symbol.first.st_value);
        }
        facts.hasSymbolTable = !facts.symbolNames.empty();

        // Start-up functions: the constructor arrays, whose slots are filled
        // by relative relocations at load.
        for (const char* array : {".init_array", ".ctors"}) {
            const typename E::Shdr* s = section(array);
            if (s == nullptr)
                continue;
            for (std::uint64_t slot = s->sh_addr; slot < s->sh_addr + s->sh_size; slot += sizeof(typename E::Word)) {
                const std::uint64_t target = loadedPointer(slot);
                // .ctors holds the markers -1 and 0 around its entries.
                if (target == 0 || target == std::uint64_t(typename E::Word(-1)))
                    continue;
                facts.startupFunctions.push_back(nameAt(functions, target));
            }
        }

        for (const auto& symbol : symbols(".dynsym", ".dynstr")) {
            const unsigned binding = E::symbolBinding(symbol.first.st_info);
            if (symbol.first.st_shndx == SHN_UNDEF || binding == STB_LOCAL)
                continue;
            facts.exports.push_back(symbol.second);
            if (binding == STB_GNU_UNIQUE)
                facts.uniqueExports.push_back(symbol.second);
        }
    }

private:
    const std::vector<char>& bytes;
    std::vector<typename E::Shdr> sections;
    const typename E::Shdr* names = nullptr;
    unsigned machine = 0;

    template <class T>
    const T& at(std::size_t offset) const {
        return *reinterpret_cast<const T*>(bytes.data() + offset);
    }

    const typename E::Shdr* section(const char* name) const {
        for (const auto& s : sections)
            if (std::strcmp(&bytes[names->sh_offset + s.sh_name], name) == 0)
                return &s;
        return nullptr;
    }

    std::vector<std::pair<typename E::Sym, std::string>> symbols(const char* table, const char* strings) const {
        std::vector<std::pair<typename E::Sym, std::string>> result;
        const typename E::Shdr* symbolSection = section(table);
        const typename E::Shdr* stringSection = section(strings);
        if (symbolSection == nullptr || stringSection == nullptr)
            return result;
        for (std::size_t off = 0; off + sizeof(typename E::Sym) <= symbolSection->sh_size;
             off += sizeof(typename E::Sym)) {
            const auto& sym = at<typename E::Sym>(symbolSection->sh_offset + off);
            result.emplace_back(sym, std::string(&bytes[stringSection->sh_offset + sym.st_name]));
        }
        return result;
    }

    // The contents of a pointer-sized slot of the image as the file holds it.
    std::uint64_t storedPointer(std::uint64_t address) const {
        for (const auto& s : sections)
            if (s.sh_type != SHT_NOBITS && s.sh_addr != 0 && address >= s.sh_addr &&
                address + sizeof(typename E::Word) <= s.sh_addr + s.sh_size)
                return at<typename E::Word>(s.sh_offset + (address - s.sh_addr));
        return 0;
    }

    // The value a pointer-sized slot holds once loaded, relative to the load
    // address: the addend of the relative relocation that fills it (explicit
    // in RELA tables, the slot's contents in REL tables), else its contents.
    std::uint64_t loadedPointer(std::uint64_t address) const {
        const unsigned relative = relativeRelocation(machine);
        if (const typename E::Shdr* rela = section(".rela.dyn"))
            for (std::size_t off = 0; off + sizeof(typename E::Rela) <= rela->sh_size; off += sizeof(typename E::Rela)) {
                const auto& r = at<typename E::Rela>(rela->sh_offset + off);
                if (r.r_offset == address && E::type(r.r_info) == relative)
                    return std::uint64_t(r.r_addend);
            }
        return storedPointer(address);
    }
};

ImageFacts readImage() {
    ImageFacts facts;
    facts.bytes = readBytes(TEV_CORE_LIBRARY);
    if (facts.bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(facts.bytes.data(), ELFMAG, SELFMAG) != 0) {
        facts.problem = std::string("not an ELF file: ") + TEV_CORE_LIBRARY;
        return facts;
    }
    if (facts.bytes[EI_CLASS] == ELFCLASS64)
        ElfReader<Elf64>(facts.bytes).describe(facts);
    else
        ElfReader<Elf32>(facts.bytes).describe(facts);
    facts.valid = true;
    return facts;
}

// The run-time's own start-up functions: the registration of the
// exception-handling frames where the loader does not do it, and on 64-bit
// ARM the GCC run time's probe for the processor's atomic instructions.
const char* const kRuntimeStartup[] = {"frame_dummy", "init_have_lse_atomics"};

#else

// ---------------------------------------------------------------- PE

// The address of a symbol relative to the loaded image's start; 0 when the
// symbol is not found.
std::uint64_t findOffset(const ImageFacts& facts, const std::string& name) {
    for (const auto& entry : facts.symbolOffsets)
        if (entry.first == name)
            return entry.second;
    return 0;
}

// The loaded library, found from one of its functions: the program imports
// it, so it is loaded already, and its file is the one the loader chose.
HMODULE loadedLibrary() {
    HMODULE module = nullptr;
    const auto function = &TEV::GetKOBGetAddressProc;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(function), &module);
    return module;
}

class PeReader {
public:
    explicit PeReader(const std::vector<char>& file) : bytes(file) {}

    bool describe(ImageFacts& facts) {
        const auto& dos = at<IMAGE_DOS_HEADER>(0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE || at<DWORD>(std::size_t(dos.e_lfanew)) != IMAGE_NT_SIGNATURE)
            return false;
        const std::size_t fileHeaderAt = std::size_t(dos.e_lfanew) + sizeof(DWORD);
        const auto& header = at<IMAGE_FILE_HEADER>(fileHeaderAt);
        const std::size_t optionalAt = fileHeaderAt + sizeof(IMAGE_FILE_HEADER);
        wide = at<WORD>(optionalAt) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
        const bool underscored = header.Machine == IMAGE_FILE_MACHINE_I386;
        const IMAGE_DATA_DIRECTORY* directories;
        if (wide) {
            const auto& optional = at<IMAGE_OPTIONAL_HEADER64>(optionalAt);
            imageBase = optional.ImageBase;
            directories = optional.DataDirectory;
        } else {
            const auto& optional = at<IMAGE_OPTIONAL_HEADER32>(optionalAt);
            imageBase = optional.ImageBase;
            directories = optional.DataDirectory;
        }
        const std::size_t sectionsAt = optionalAt + header.SizeOfOptionalHeader;
        for (unsigned i = 0; i < header.NumberOfSections; ++i)
            sections.push_back(at<IMAGE_SECTION_HEADER>(sectionsAt + i * sizeof(IMAGE_SECTION_HEADER)));

        // The COFF symbol table that GNU ld keeps in unstripped images:
        // 18-byte records, then the string table of the long names.
        const std::size_t symbolsAt = header.PointerToSymbolTable;
        const std::size_t stringsAt = symbolsAt + std::size_t(header.NumberOfSymbols) * IMAGE_SIZEOF_SYMBOL;
        for (std::size_t i = 0; symbolsAt != 0 && i < header.NumberOfSymbols; ++i) {
            const auto& symbol = at<IMAGE_SYMBOL>(symbolsAt + i * IMAGE_SIZEOF_SYMBOL);
            std::string name = symbol.N.Name.Short != 0
                                   ? std::string(reinterpret_cast<const char*>(symbol.N.ShortName),
                                                 strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8))
                                   : std::string(&bytes[stringsAt + symbol.N.Name.Long]);
            // 32-bit Windows adds '_' before C-level names, and "@n" after
            // the names of functions with the stdcall convention.
            if (underscored && !name.empty() && name[0] == '_') {
                name.erase(0, 1);
                const std::size_t at = name.rfind('@');
                if (at != std::string::npos && at + 1 < name.size() &&
                    name.find_first_not_of("0123456789", at + 1) == std::string::npos)
                    name.erase(at);
            }
            if (symbol.SectionNumber > 0 && std::size_t(symbol.SectionNumber) <= sections.size())
                facts.symbolOffsets.emplace_back(
                    name, sections[std::size_t(symbol.SectionNumber) - 1].VirtualAddress + symbol.Value);
            facts.symbolNames.push_back(name);
            i += symbol.NumberOfAuxSymbols;
        }
        facts.hasSymbolTable = !facts.symbolNames.empty();

        // Start-up functions: the constructor list between __CTOR_LIST__'s
        // -1 and the closing 0, which the run-time's start-up code calls, and
        // the TLS callbacks, which the loader calls.
        const std::uint64_t ctorList = findOffset(facts, "__CTOR_LIST__");
        if (ctorList != 0)
            for (std::uint64_t slot = ctorList + pointerSize();; slot += pointerSize()) {
                const std::uint64_t target = pointerAt(slot);
                if (target == 0 || target == allOnes())
                    break;
                facts.startupFunctions.push_back(nameAt(facts.symbolOffsets, target - imageBase));
            }
        const IMAGE_DATA_DIRECTORY& tls = directories[IMAGE_DIRECTORY_ENTRY_TLS];
        if (tls.VirtualAddress != 0) {
            const std::uint64_t callbacks = wide ? at<IMAGE_TLS_DIRECTORY64>(fileOffset(tls.VirtualAddress)).AddressOfCallBacks
                                                 : at<IMAGE_TLS_DIRECTORY32>(fileOffset(tls.VirtualAddress)).AddressOfCallBacks;
            for (std::uint64_t slot = callbacks - imageBase; callbacks != 0; slot += pointerSize()) {
                const std::uint64_t target = pointerAt(slot);
                if (target == 0)
                    break;
                facts.startupFunctions.push_back(nameAt(facts.symbolOffsets, target - imageBase));
            }
        }

        const IMAGE_DATA_DIRECTORY& exportDirectory = directories[IMAGE_DIRECTORY_ENTRY_EXPORT];
        if (exportDirectory.VirtualAddress != 0) {
            const auto& table = at<IMAGE_EXPORT_DIRECTORY>(fileOffset(exportDirectory.VirtualAddress));
            for (DWORD i = 0; i < table.NumberOfNames; ++i) {
                const DWORD nameRva = at<DWORD>(fileOffset(table.AddressOfNames) + i * sizeof(DWORD));
                facts.exports.emplace_back(&bytes[fileOffset(nameRva)]);
            }
        }
        return true;
    }

private:
    const std::vector<char>& bytes;
    std::vector<IMAGE_SECTION_HEADER> sections;
    std::uint64_t imageBase = 0;
    bool wide = false;

    template <class T>
    const T& at(std::size_t offset) const {
        return *reinterpret_cast<const T*>(bytes.data() + offset);
    }
    std::size_t pointerSize() const { return wide ? 8 : 4; }
    std::uint64_t allOnes() const { return wide ? ~std::uint64_t(0) : 0xFFFFFFFFu; }

    std::size_t fileOffset(std::uint64_t rva) const {
        for (const IMAGE_SECTION_HEADER& s : sections)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return std::size_t(s.PointerToRawData + (rva - s.VirtualAddress));
        return 0;
    }
    // A pointer as the file stores it: an address at the preferred base.
    std::uint64_t pointerAt(std::uint64_t rva) const {
        const std::size_t offset = fileOffset(rva);
        return wide ? at<std::uint64_t>(offset) : at<std::uint32_t>(offset);
    }
};

ImageFacts readImage() {
    ImageFacts facts;
    char path[MAX_PATH] = {};
    const HMODULE library = loadedLibrary();
    if (library == nullptr || GetModuleFileNameA(library, path, MAX_PATH) == 0) {
        facts.problem = std::string(TEV_CORE_LIBRARY) + " is not loaded";
        return facts;
    }
    facts.bytes = readBytes(path);
    PeReader reader(facts.bytes);
    facts.valid = facts.bytes.size() > sizeof(IMAGE_DOS_HEADER) && reader.describe(facts);
    if (!facts.valid)
        facts.problem = std::string("not a PE file: ") + path;
    return facts;
}

// The run-time's own start-up functions: the frame registration of 32-bit
// GCC code, and the callbacks of the run-time's thread-local storage.
const char* const kRuntimeStartup[] = {"register_frame_ctor", "__dyn_tls_init", "__dyn_tls_dtor",
                                       "__mingw_TLScallback"};

#endif

const ImageFacts& image() {
    static const ImageFacts facts = readImage();
    return facts;
}

} // namespace

TEST(LibraryImage, CarriesTheAuditMarker) {
    ASSERT_TRUE(image().valid) << image().problem;
    const std::string marker = "<NorvaIP#0000447>";
    const std::string contents(image().bytes.begin(), image().bytes.end());
    // With its terminating NUL: the text is stored whole, not as a prefix of
    // something longer.
    EXPECT_NE(contents.find(std::string(marker.c_str(), marker.size() + 1)), std::string::npos);
}

TEST(LibraryImage, LoadingRunsNoCodeOfTheLibrary) {
#ifdef TEV_INSTRUMENTED_BUILD
    GTEST_SKIP() << "sanitizers add module constructors of their own";
#else
    ASSERT_TRUE(image().valid) << image().problem;
    ASSERT_TRUE(image().hasSymbolTable) << "the library is stripped; nothing to resolve against";
    // The only start-up functions are the run-time's own: no static object of
    // the library is constructed at load.
    for (const std::string& name : image().startupFunctions)
        EXPECT_TRUE(std::find(std::begin(kRuntimeStartup), std::end(kRuntimeStartup), name) != std::end(kRuntimeStartup))
            << "start-up function " << name;
    // And no compiler-made initialiser of a translation unit survives anywhere.
    for (const std::string& name : image().symbolNames)
        EXPECT_FALSE(startsWith(name, "_GLOBAL__sub_I")) << name;
#endif
}

TEST(LibraryImage, ExportsOnlyTheLibraryInterface) {
    ASSERT_TRUE(image().valid) << image().problem;
    const char* allowed[] = {"TEV::", "SimpleTimer::", "typeinfo for TEV::", "typeinfo name for TEV::",
                             "vtable for TEV::", "VTT for TEV::",
#if defined(_WIN32)
                             // A DLL exports classes whole, with the thunks
                             // and construction tables of their virtual bases.
                             "virtual thunk to TEV::", "non-virtual thunk to TEV::", "construction vtable for ",
#endif
    };
    for (const std::string& linkageName : image().exports) {
        const std::string name = demangle(linkageName);
        bool ok = false;
        for (const char* prefix : allowed)
            ok = ok || startsWith(name, prefix);
        if (startsWith(name, "construction vtable for "))
            ok = ok && name.find("-in-TEV::") != std::string::npos;
        // Exported containers or helpers of other libraries would tie hosts
        // to the library's internals.
        EXPECT_TRUE(ok) << name;
        // The one internal entry point: the test programs force the half
        // array implementation through it.
        if (startsWith(name, "TEV::detail::forceHalfArrayImplementation("))
            continue;
        EXPECT_EQ(name.find("::detail::"), std::string::npos) << name;
    }
    // Unique symbols would stop the library from being unloaded.
    for (const std::string& name : image().uniqueExports)
        ADD_FAILURE() << "unique symbol " << demangle(name);
    EXPECT_GT(image().exports.size(), 0u);
}

TEST(LibraryImage, LoadingDeclinesThreadNotifications) {
#if !defined(_WIN32)
    GTEST_SKIP() << "only the Windows loader reports thread start and exit to a library";
#else
    ASSERT_TRUE(image().valid) << image().problem;
    // The entry point records what the loader answered in a variable of the
    // library that is not exported; find it through the symbol table.
    const std::uint64_t offset = findOffset(image(), "_ZN3TEV6detail23threadLibraryCallsStateE");
    ASSERT_NE(offset, 0u) << "no symbol for the entry point's record";
    const auto* base = reinterpret_cast<const char*>(loadedLibrary());
    const long state = *reinterpret_cast<const volatile long*>(base + offset);
    // 1: the loader agreed; 2: it refused, as Wine does for DLLs with
    // thread-local storage. Either way the call was made at attach.
    EXPECT_TRUE(state == 1 || state == 2) << state;
    RecordProperty("DisableThreadLibraryCalls", state == 1 ? "accepted" : "refused");
#endif
}
