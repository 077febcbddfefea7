// SPDX-License-Identifier: Apache-2.0
#pragma once

// The operating-system services behind the platform layer. Portable code
// includes only this header; each operating system has one implementation
// file, chosen by src/platform/CMakeLists.txt. Never installed.

#include <cstdint>
#include <ctime>
#include <iosfwd>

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

} // namespace detail
} // namespace TEV
