// SPDX-License-Identifier: Apache-2.0
#pragma once

// The operating-system services behind the platform layer. Portable code
// includes only this header (and File.h for files); each operating system has
// one implementation file, chosen by src/platform/CMakeLists.txt. Never
// installed.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <iosfwd>

namespace TEV {
namespace detail {

// A monotonic counter and its rate in ticks per second; the rate is 0 when the
// counter is unavailable.
std::int64_t monotonicTicks() noexcept;
std::int64_t monotonicFrequency() noexcept;

// The calling thread's identifier as the system gives it, unique among the
// live threads of the process; asked of the system on every call.
std::uint32_t systemThreadId() noexcept;

// The calling thread's identifier and its text (lower-case hexadecimal, at
// least four digits, no prefix), made on the thread's first call and kept.
struct ThreadIdentity {
    std::uint32_t id;
    unsigned char length; // 0 until made
    char text[8];
};
const ThreadIdentity& currentThread() noexcept;
inline std::uint32_t currentThreadId() noexcept { return currentThread().id; }

// In a forked child, whose one thread carries the forking thread's values:
// the next call makes the identity anew.
void forgetCurrentThread() noexcept;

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

// Sleeps while word holds value, or until a wakeOne() on it; may return
// early. The waiting half of a lock that spins first.
void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t value) noexcept;
// Wakes one thread sleeping in waitWhileEqual() on word, or all of them.
void wakeOne(std::atomic<std::uint32_t>& word) noexcept;
void wakeAll(std::atomic<std::uint32_t>& word) noexcept;

// Runs function when this library is unloaded or the process exits,
// whichever comes first; called once.
void runAtUnload(void (*function)()) noexcept;

// Registers handlers run around fork() where processes fork; elsewhere does
// nothing. The handlers go when the library is unloaded.
void registerForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

} // namespace detail
} // namespace TEV
