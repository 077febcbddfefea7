// SPDX-License-Identifier: Apache-2.0
// Linux implementation of the platform services.

#include "platform/System.h"
#include "platform/linux/CpuQuota.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <ios>
#include <ostream>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

// libstdc++ before GCC 13 gives every translation unit that includes
// <iostream> a static constructor. The library must have none, so it names the
// standard output object by its linkage name and constructs the standard
// streams on first use through std::ios_base::Init instead.
#if defined(__GLIBCXX__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE < 13
extern std::ostream tevStandardOutput __asm__("_ZSt4cout") __attribute__((visibility("default")));
#define TEV_STANDARD_OUTPUT tevStandardOutput
#else
#include <iostream>
#define TEV_STANDARD_OUTPUT std::cout
#endif

namespace TEV {
namespace detail {

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1000000000;

// The kernel call costs hundreds of nanoseconds, so each thread asks once.
// 0 is never a thread id and marks the cache as empty.
thread_local std::uint32_t cachedThreadId = 0;

// A forked child is a new thread with the same thread-local values: drop the
// copy of the parent's id. Only the forking thread exists in the child.
void forgetThreadIdInChild() noexcept { cachedThreadId = 0; }

} // namespace

std::int64_t monotonicTicks() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

std::int64_t monotonicFrequency() noexcept {
    timespec resolution{};
    return clock_getres(CLOCK_MONOTONIC, &resolution) == 0 ? nanosecondsPerSecond : 0;
}

std::uint32_t currentThreadId() noexcept {
    if (cachedThreadId == 0) {
        static const bool forkHandlerRegistered = pthread_atfork(nullptr, nullptr, &forgetThreadIdInChild) == 0;
        (void)forkHandlerRegistered;
        cachedThreadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
    }
    return cachedThreadId;
}

int availableProcessors() noexcept {
    // The kernel refuses a set smaller than its own CPU mask (EINVAL), so the
    // set grows until it fits; 1024 CPUs first, as glibc's cpu_set_t holds.
    int count = 0;
    for (int cpus = 1024; count == 0 && cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (sched_getaffinity(0, size, set) == 0) count = CPU_COUNT_S(size, set);
        const bool tooSmall = count == 0 && errno == EINVAL;
        CPU_FREE(set);
        if (!tooSmall) break;
    }
    if (count <= 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 && online < 1L << 30 ? int(online) : 1;
    }
    const int quota = cgroupCpuLimit("");
    if (quota > 0 && quota < count) count = quota;
    return count;
}

bool localTime(std::time_t t, std::tm& result) noexcept { return localtime_r(&t, &result) != nullptr; }

std::ostream& standardOutput() {
    // Keeps the standard streams constructed, and flushes them at exit.
    static const std::ios_base::Init standardStreams;
    (void)standardStreams;
    return TEV_STANDARD_OUTPUT;
}

} // namespace detail
} // namespace TEV
