// SPDX-License-Identifier: Apache-2.0
// What the Windows loader answered at attach, read from the loaded library.
// The library records it in a variable it does not export; the test's CTest
// command finds the variable's address in the DLL's symbol table with objdump
// and passes it relative to the image's start in TEV_SYMBOL_RVA.

#include <tev_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// The loaded library, found from one of its functions: the program imports
// it, so it is loaded already.
HMODULE loadedLibrary() {
    HMODULE module = nullptr;
    const auto function = &TEV::GetKOBGetAddressProc;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(function), &module);
    return module;
}

} // namespace

TEST(LibraryImage, LoadingDeclinesThreadNotifications) {
    const char* rva = std::getenv("TEV_SYMBOL_RVA");
    ASSERT_NE(rva, nullptr) << "run through the CTest command, which finds the entry point's record";
    const HMODULE library = loadedLibrary();
    ASSERT_NE(library, nullptr);
    const auto* base = reinterpret_cast<const char*>(library);
    const long state = *reinterpret_cast<const volatile long*>(base + std::strtoull(rva, nullptr, 16));
    // 1: the loader agreed; 2: it refused, as Wine does for DLLs with
    // thread-local storage. Either way the call was made at attach.
    EXPECT_TRUE(state == 1 || state == 2) << state;
    RecordProperty("DisableThreadLibraryCalls", state == 1 ? "accepted" : "refused");
}
