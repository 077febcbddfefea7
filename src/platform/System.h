// SPDX-License-Identifier: Apache-2.0
#pragma once

// The operating-system services behind the platform layer. Portable code
// includes only this header; each operating system has one implementation
// file, chosen by src/platform/CMakeLists.txt. Never installed.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>

namespace TEV {
namespace detail {

// A monotonic counter and its rate in ticks per second; the rate is 0 when the
// counter is unavailable.
std::int64_t monotonicTicks() noexcept;
std::int64_t monotonicFrequency() noexcept;

// The calling thread's identifier, unique among the live threads of the
// process. Cheap enough to call once per log line.
std::uint32_t currentThreadId() noexcept;

// The number of processors the calling process may run on, at least 1: on
// Linux the affinity mask limited by the cgroup CPU quota, on Windows the
// process's affinity within its processor group. Asked afresh on every call;
// may change errno.
int availableProcessors() noexcept;

// The local calendar time of t, safe beside other threads; false when the
// conversion fails.
bool localTime(std::time_t t, std::tm& result) noexcept;

// The process's standard output stream (std::cout), reached without giving the
// library a static constructor.
std::ostream& standardOutput();

// ---------------------------------------------------------------- log files

// What names one file whatever the spelling: device and file number where
// the system has them.
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t number;
    bool operator<(const FileIdentity& other) const {
        return device != other.device ? device < other.device : number < other.number;
    }
};

// An open log destination. handle is -1 when the open failed.
struct LogFileHandle {
    std::intptr_t handle = -1;
    bool pipe = false; // a pipe, FIFO or socket: writes may raise SIGPIPE
    bool hasIdentity = false;
    FileIdentity identity{0, 0};
};

// Creates or truncates the file for writing, without ever waiting: a FIFO
// with no reader fails at once. The handle is not inherited across exec.
LogFileHandle openLogFile(const std::string& name) noexcept;

// The identity of an existing file, false when it does not exist or the
// system has no identities.
bool fileIdentity(const std::string& name, FileIdentity& identity) noexcept;

// One write call: the count written (possibly short), or -1 with error set.
// For a pipe the write never signals the process: a SIGPIPE it raises is
// consumed on the calling thread, and the signal mask, the disposition and
// any SIGPIPE already pending stay as they were. Regular files pay nothing.
long writeLogFile(const LogFileHandle& file, const char* data, std::size_t size, int& error) noexcept;

// Removes the last bytes of a regular file (a line cut by a failed write) and
// moves the write position back with it; false where that is not possible.
bool cutLogFileEnd(const LogFileHandle& file, std::size_t bytes) noexcept;

void closeLogFile(LogFileHandle& file) noexcept;

// The system's text for an error number.
std::string errorText(int error);

// Registers handlers run around fork() where processes fork; elsewhere does
// nothing. Called once; the handlers go when the library is unloaded.
void registerForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

} // namespace detail
} // namespace TEV
