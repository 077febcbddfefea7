// SPDX-License-Identifier: Apache-2.0
// Linux implementation of the platform services.

#include "platform/System.h"
#include "platform/linux/CpuQuota.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <ios>
#include <ostream>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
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

LogFileHandle openLogFile(const std::string& name) noexcept {
    LogFileHandle file;
    // O_NONBLOCK only for the open itself: a FIFO without a reader fails with
    // ENXIO instead of waiting for one. Writes block again, as they would on
    // any pipe.
    int fd;
    do
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return file;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        file.pipe = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
        file.hasIdentity = true;
        file.identity = {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
    }
    file.handle = fd;
    return file;
}

bool fileIdentity(const std::string& name, FileIdentity& identity) noexcept {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return false;
    identity = {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
    return true;
}

namespace {

bool pipeSignalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

long writeLogFile(const LogFileHandle& file, const char* data, std::size_t size, int& error) noexcept {
    const int fd = int(file.handle);
    if (!file.pipe) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) error = errno;
        return long(written);
    }
    // The signal is blocked on this thread only, around this one write; the
    // SIGPIPE the write raised is then pending here, and taken back before
    // the mask is restored. One pending before is the host's and stays.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    const bool blocked = pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) == 0;
    const bool pendingBefore = blocked && pipeSignalPending();
    const ssize_t written = ::write(fd, data, size);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && blocked && !pendingBefore) {
        const timespec noWait{0, 0};
        int taken;
        do
            taken = sigtimedwait(&pipeSignal, nullptr, &noWait);
        while (taken < 0 && errno == EINTR);
    }
    if (blocked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (written < 0) error = writeError;
    return long(written);
}

bool cutLogFileEnd(const LogFileHandle& file, std::size_t bytes) noexcept {
    if (file.pipe || file.handle < 0) return false;
    const int fd = int(file.handle);
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end < 0 || off_t(bytes) > end) return false;
    if (ftruncate(fd, end - off_t(bytes)) != 0) return false;
    return lseek(fd, end - off_t(bytes), SEEK_SET) >= 0;
}

void closeLogFile(LogFileHandle& file) noexcept {
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    if (file.handle >= 0) (void)::close(int(file.handle));
    file.handle = -1;
}

std::string errorText(int error) {
    char text[128] = {};
    // The GNU form returns its text, which need not be in the buffer.
    return std::string(strerror_r(error, text, sizeof text));
}

void registerForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
    (void)pthread_atfork(prepare, parent, child);
}

} // namespace detail
} // namespace TEV
