// Checks of the built shared library itself: what loading it runs, what it
// exports, and the constant data it must carry.

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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

// A minimal reader of a 64-bit little-endian ELF file: sections by name and
// symbols by address.
class ElfImage {
public:
    explicit ElfImage(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        valid = bytes.size() > sizeof(Elf64_Ehdr) && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0 &&
                bytes[EI_CLASS] == ELFCLASS64;
        if (!valid)
            return;
        const Elf64_Ehdr& header = at<Elf64_Ehdr>(0);
        for (unsigned i = 0; i < header.e_shnum; ++i)
            sections.push_back(at<Elf64_Shdr>(header.e_shoff + std::size_t(i) * header.e_shentsize));
        names = &sections.at(header.e_shstrndx);
    }

    bool valid = false;
    std::vector<char> bytes;

    const Elf64_Shdr* section(const char* name) const {
        for (const Elf64_Shdr& s : sections)
            if (std::strcmp(&bytes[names->sh_offset + s.sh_name], name) == 0)
                return &s;
        return nullptr;
    }

    template <class T>
    const T& at(std::size_t offset) const {
        return *reinterpret_cast<const T*>(bytes.data() + offset);
    }

    // The symbols of a symbol table section with their names.
    std::vector<std::pair<Elf64_Sym, std::string>> symbols(const char* table, const char* strings) const {
        std::vector<std::pair<Elf64_Sym, std::string>> result;
        const Elf64_Shdr* symbolSection = section(table);
        const Elf64_Shdr* stringSection = section(strings);
        if (symbolSection == nullptr || stringSection == nullptr)
            return result;
        for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= symbolSection->sh_size; off += sizeof(Elf64_Sym)) {
            const Elf64_Sym& sym = at<Elf64_Sym>(symbolSection->sh_offset + off);
            result.emplace_back(sym, std::string(&bytes[stringSection->sh_offset + sym.st_name]));
        }
        return result;
    }

    // The value a pointer-sized slot holds once loaded: its contents, or the
    // addend of the relative relocation that fills it at load.
    std::uint64_t loadedPointer(std::uint64_t address) const {
        if (const Elf64_Shdr* rela = section(".rela.dyn")) {
            for (std::size_t off = 0; off + sizeof(Elf64_Rela) <= rela->sh_size; off += sizeof(Elf64_Rela)) {
                const Elf64_Rela& r = at<Elf64_Rela>(rela->sh_offset + off);
                if (r.r_offset == address && ELF64_R_TYPE(r.r_info) == R_X86_64_RELATIVE)
                    return std::uint64_t(r.r_addend);
            }
        }
        for (const Elf64_Shdr& s : sections)
            if (s.sh_type != SHT_NOBITS && address >= s.sh_addr && address + 8 <= s.sh_addr + s.sh_size)
                return at<std::uint64_t>(s.sh_offset + (address - s.sh_addr));
        return 0;
    }

private:
    std::vector<Elf64_Shdr> sections;
    const Elf64_Shdr* names = nullptr;
};

std::string demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

} // namespace

TEST(LibraryImage, CarriesTheAuditMarker) {
    const ElfImage image(TEV_CORE_LIBRARY);
    ASSERT_TRUE(image.valid) << TEV_CORE_LIBRARY;
    const std::string marker = "<NorvaIP#0000447>";
    const std::string contents(image.bytes.begin(), image.bytes.end());
    // With its terminating NUL: the text is stored whole, not as a prefix of
    // something longer.
    EXPECT_NE(contents.find(std::string(marker.c_str(), marker.size() + 1)), std::string::npos);
}

TEST(LibraryImage, LoadingRunsNoCodeOfTheLibrary) {
#ifdef TEV_INSTRUMENTED_BUILD
    GTEST_SKIP() << "sanitizers add module constructors of their own";
#else
    const ElfImage image(TEV_CORE_LIBRARY);
    ASSERT_TRUE(image.valid);
    // No old-style constructor list, and the only start-up function is the
    // run-time's own frame registration: no static object of the library is
    // constructed at load.
    const Elf64_Shdr* ctors = image.section(".ctors");
    EXPECT_TRUE(ctors == nullptr || ctors->sh_size <= 16);
    const Elf64_Shdr* initArray = image.section(".init_array");
    ASSERT_NE(initArray, nullptr);
    const auto symbols = image.symbols(".symtab", ".strtab");
    ASSERT_FALSE(symbols.empty()) << "the library is stripped; nothing to resolve against";
    for (std::uint64_t slot = initArray->sh_addr; slot < initArray->sh_addr + initArray->sh_size; slot += 8) {
        const std::uint64_t target = image.loadedPointer(slot);
        std::string name = "(unknown)";
        for (const auto& symbol : symbols)
            if (ELF64_ST_TYPE(symbol.first.st_info) == STT_FUNC && symbol.first.st_value == target)
                name = symbol.second;
        EXPECT_EQ(name, "frame_dummy") << "start-up function at 0x" << std::hex << target;
    }
    // And no compiler-made initialiser of a translation unit survives anywhere.
    for (const auto& symbol : symbols)
        EXPECT_NE(symbol.second.rfind("_GLOBAL__sub_I", 0), 0u) << symbol.second;
#endif
}

TEST(LibraryImage, ExportsOnlyTheLibraryInterface) {
    const ElfImage image(TEV_CORE_LIBRARY);
    ASSERT_TRUE(image.valid);
    const char* allowed[] = {"TEV::", "SimpleTimer::", "typeinfo for TEV::", "typeinfo name for TEV::",
                             "vtable for TEV::", "VTT for TEV::"};
    int exported = 0;
    for (const auto& symbol : image.symbols(".dynsym", ".dynstr")) {
        const int binding = ELF64_ST_BIND(symbol.first.st_info);
        if (symbol.first.st_shndx == SHN_UNDEF || binding == STB_LOCAL)
            continue;
        const std::string name = demangle(symbol.second);
        bool ok = false;
        for (const char* prefix : allowed)
            ok = ok || name.rfind(prefix, 0) == 0;
        // Exported containers or helpers of other libraries would tie hosts
        // to the library's internals; unique symbols would also stop it from
        // being unloaded.
        EXPECT_TRUE(ok) << name;
        EXPECT_NE(binding, STB_GNU_UNIQUE) << name;
        EXPECT_EQ(name.find("::detail::"), std::string::npos) << name;
        ++exported;
    }
    EXPECT_GT(exported, 0);
}
