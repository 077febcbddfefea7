// SPDX-License-Identifier: Apache-2.0
// Linux implementation of the platform services.

#include "platform/System.h"
#include "platform/Environment.h"
#include "platform/linux/CpuQuota.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

// The C++ run time's exit list, entered with this library's handle, as the
// compiler does for a static object's destructor: the entry then runs when
// the library is unloaded, not only at process exit (atexit may be
// rerouted to the process's exit, as the sanitizers do).
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* library);
extern "C" void* __dso_handle;

namespace TEV {
namespace detail {

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1000000000;

void (*atUnload)() = nullptr;

void runAtUnloadEntry(void*) {
    if (atUnload != nullptr) atUnload();
}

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

std::uint32_t systemThreadId() noexcept { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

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

// AT_SECURE is what the loader sets for a setuid, setgid or
// capability-raising program; glibc's secure_getenv reads it too. getenv
// stays the one reader otherwise, so that a host's own getenv sees the reads.
const char* environmentValue(const char* name) noexcept {
    if (getauxval(AT_SECURE) != 0) return nullptr;
    return std::getenv(name);
}

// The atomic's object representation is the 32-bit word itself, which the
// kernel compares.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex is one 32-bit word");

void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t value) noexcept {
    (void)syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void wakeOne(std::atomic<std::uint32_t>& word) noexcept {
    (void)syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void wakeAll(std::atomic<std::uint32_t>& word) noexcept {
    (void)syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void runAtUnload(void (*function)()) noexcept {
    atUnload = function;
    (void)__cxa_atexit(&runAtUnloadEntry, nullptr, &__dso_handle);
}

void registerForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
    (void)pthread_atfork(prepare, parent, child);
}

} // namespace detail
} // namespace TEV
