// SPDX-License-Identifier: Apache-2.0
// Windows implementation of the platform services, and the DLL's entry point.

#include "platform/System.h"
#include "platform/Environment.h"

#include <cstdlib>
#include <ctime>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// WaitOnAddress and WakeByAddressSingle: Windows 8 and later.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#endif
#include <windows.h>
#include <synchapi.h>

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

std::uint32_t systemThreadId() noexcept { return static_cast<std::uint32_t>(GetCurrentThreadId()); }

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

// No process raises its privileges over its caller's here the way setuid
// programs do, so the environment is always the program's.
const char* environmentValue(const char* name) noexcept { return std::getenv(name); }

void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t value) noexcept {
    (void)WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &value, sizeof value, INFINITE);
}

void wakeOne(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressSingle(&word); }

void wakeAll(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressAll(&word); }

// A DLL's atexit list is its own, run when it is unloaded.
void runAtUnload(void (*function)()) noexcept { (void)std::atexit(function); }

// No fork on Windows.
void registerForkHandlers(void (*)(), void (*)(), void (*)()) noexcept {}

} // namespace detail
} // namespace TEV

// Loading constructs nothing; the library only tells the loader that it has
// no use for thread start and exit notifications.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        TEV::detail::threadLibraryCallsState = DisableThreadLibraryCalls(module) ? 1 : 2;
    return TRUE;
}
