// SPDX-License-Identifier: Apache-2.0
// Windows implementation of the platform services, and the DLL's entry point.

#include "platform/System.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <ios>
#include <ostream>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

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

namespace {

bool identityOf(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) return false;
    identity = {std::uint64_t(information.dwVolumeSerialNumber),
                (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

} // namespace

LogFileHandle openLogFile(const std::string& name) noexcept {
    LogFileHandle file;
    // Text mode, as the log files have always been written: "\n" becomes
    // CRLF. Opening a file never waits here.
    const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) return file;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    file.pipe = GetFileType(handle) == FILE_TYPE_PIPE;
    file.hasIdentity = !file.pipe && identityOf(handle, file.identity);
    file.handle = fd;
    return file;
}

bool fileIdentity(const std::string& name, FileIdentity& identity) noexcept {
    const HANDLE handle = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool found = GetFileType(handle) == FILE_TYPE_DISK && identityOf(handle, identity);
    CloseHandle(handle);
    return found;
}

// Windows raises no signal for a closed pipe: the write just fails.
long writeLogFile(const LogFileHandle& file, const char* data, std::size_t size, int& error) noexcept {
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : unsigned(size);
    const int written = _write(int(file.handle), data, chunk);
    if (written < 0) error = errno;
    return long(written);
}

// In text mode the bytes on disk are not the bytes written: no cut.
bool cutLogFileEnd(const LogFileHandle&, std::size_t) noexcept { return false; }

void closeLogFile(LogFileHandle& file) noexcept {
    if (file.handle >= 0) (void)_close(int(file.handle));
    file.handle = -1;
}

std::string errorText(int error) {
    char text[128] = {};
    if (strerror_s(text, sizeof text, error) != 0) return "error " + std::to_string(error);
    return text;
}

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
