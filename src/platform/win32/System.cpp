// SPDX-License-Identifier: Apache-2.0
// Windows implementation of the platform services, and the DLL's entry point.

#include "platform/System.h"

#include <ctime>
#include <ios>
#include <ostream>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// libstdc++ before GCC 13 gives every translation unit that includes
// <iostream> a static constructor. The library must have none, so it names the
// standard output object by its linkage name (the linker imports it from the
// C++ run-time DLL) and constructs the standard streams on first use through
// std::ios_base::Init instead. 32-bit Windows prefixes C names with '_'.
#if defined(__GLIBCXX__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE < 13
#define TEV_STRINGIZE_(x) #x
#define TEV_STRINGIZE(x) TEV_STRINGIZE_(x)
extern std::ostream tevStandardOutput __asm__(TEV_STRINGIZE(__USER_LABEL_PREFIX__) "_ZSt4cout");
#define TEV_STANDARD_OUTPUT tevStandardOutput
#else
#include <iostream>
#define TEV_STANDARD_OUTPUT std::cout
#endif

namespace TEV {
namespace detail {

// What the entry point's opt-out from thread notifications returned: 0 while
// it has not been asked, 1 when the loader agreed, 2 when it refused (Wine
// refuses for every DLL with a TLS directory, and mingw's DLLs all have one).
// Plain data with external linkage but not exported: the tests find it
// through the DLL's symbol table.
volatile long threadLibraryCallsState = 0;

std::int64_t monotonicTicks() noexcept {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t monotonicFrequency() noexcept {
    LARGE_INTEGER frequency;
    return QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
}

std::uint32_t currentThreadId() noexcept { return static_cast<std::uint32_t>(GetCurrentThreadId()); }

int availableProcessors() noexcept {
    // A process runs in one processor group of at most 64 processors, and
    // its affinity mask counts those it may use there.
    DWORD_PTR processMask = 0, systemMask = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask))
        for (; processMask != 0; processMask &= processMask - 1)
            ++count;
    if (count == 0) {
        PROCESSOR_NUMBER current{};
        GetCurrentProcessorNumberEx(&current);
        count = static_cast<int>(GetActiveProcessorCount(current.Group));
    }
    return count > 0 ? count : 1;
}

// The run-time's re-entrant conversion: result first, then the time.
bool localTime(std::time_t t, std::tm& result) noexcept { return localtime_s(&result, &t) == 0; }

std::ostream& standardOutput() {
    // Keeps the standard streams constructed, and flushes them at exit.
    static const std::ios_base::Init standardStreams;
    (void)standardStreams;
    return TEV_STANDARD_OUTPUT;
}

} // namespace detail
} // namespace TEV

// Loading constructs nothing; the library only tells the loader that it has
// no use for thread start and exit notifications.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        TEV::detail::threadLibraryCallsState = DisableThreadLibraryCalls(module) ? 1 : 2;
    return TRUE;
}
