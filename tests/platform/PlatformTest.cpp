// SPDX-License-Identifier: Apache-2.0
#include "support/TestSystem.h"

#include <tev_core.h>
#include "platform/Environment.h"
#if defined(__linux__)
#include "platform/linux/CpuQuota.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#if !defined(_WIN32)
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace TEV;

namespace {

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// ThreadID is one 32-bit value with no constructor from a number; tests set
// arbitrary identifiers through its bytes to check the text form.
static_assert(sizeof(ThreadID) == sizeof(std::uint32_t), "ThreadID is one 32-bit value");
static_assert(std::is_trivially_copyable<ThreadID>::value, "ThreadID is a plain value");

ThreadID threadIdWithValue(std::uint32_t value) {
    ThreadID id;
    std::memcpy(static_cast<void*>(&id), &value, sizeof value);
    return id;
}

std::string hexText(unsigned long value) {
    std::ostringstream os;
    os << std::hex << std::setfill('0') << std::setw(4) << value;
    return os.str();
}

// Restores one environment variable when it goes out of scope.
class ScopedVariable {
public:
    explicit ScopedVariable(const char* name) : name_(name) {
        const char* old = std::getenv(name);
        hadValue_ = old != nullptr;
        if (hadValue_) old_ = old;
    }
    ~ScopedVariable() {
        if (hadValue_)
            testsystem::setVariable(name_, old_.c_str());
        else
            testsystem::setVariable(name_, nullptr);
    }
    void set(const char* value) {
        if (value != nullptr)
            testsystem::setVariable(name_, value);
        else
            testsystem::setVariable(name_, nullptr);
    }

private:
    const char* name_;
    bool hadValue_;
    std::string old_;
};

} // namespace

// ---------------------------------------------------------------- SimpleTimer

TEST(SimpleTimer, IdleTimerReadsMinusOne) {
    SimpleTimer fresh;
    EXPECT_EQ(fresh.getElapsedTime(SimpleTimer::Milliseconds), -1.0);
    EXPECT_EQ(fresh.getElapsedTime(SimpleTimer::Microseconds), -1.0);

    // Stopping a timer that never started records a tick but leaves it idle.
    SimpleTimer stoppedOnly;
    stoppedOnly.stopTimer();
    EXPECT_EQ(stoppedOnly.getElapsedTime(0), -1.0);

    // A later start clears the stop and measures normally.
    stoppedOnly.startTimer();
    pause(2);
    EXPECT_GT(stoppedOnly.getElapsedTime(0), 0.0);
}

TEST(SimpleTimer, ReadingARunningTimerStopsIt) {
    SimpleTimer timer;
    timer.startTimer();
    pause(5);
    const double first = timer.getElapsedTime(0);
    pause(20);
    EXPECT_GE(first, 5.0);
    EXPECT_EQ(timer.getElapsedTime(0), first);
    // Microseconds from the same two ticks, up to the rounding of the factor.
    EXPECT_NEAR(timer.getElapsedTime(1), 1000.0 * first, 1e-9 * first);
}

TEST(SimpleTimer, RestartMeasuresFromTheLastStart) {
    SimpleTimer timer;
    timer.startTimer();
    pause(30);
    timer.stopTimer();
    const double firstInterval = timer.getElapsedTime(0);
    // The restarted interval lies within a bracket read from the standard
    // steady clock around it, however long the machine keeps this thread
    // waiting; measured from the first start it would exceed the bracket by
    // the 30 ms slept before. The slack covers the two clocks' granularity.
    const auto before = std::chrono::steady_clock::now();
    timer.startTimer();
    const double secondInterval = timer.getElapsedTime(1) / 1000.0;
    const auto after = std::chrono::steady_clock::now();
    const double bracket = std::chrono::duration<double, std::milli>(after - before).count();
    EXPECT_GE(firstInterval, 30.0);
    EXPECT_GE(secondInterval, 0.0);
    EXPECT_LE(secondInterval, bracket + 1.0);
}

TEST(SimpleTimer, CopyContinuesTheSameMeasurement) {
    SimpleTimer timer;
    timer.startTimer();
    pause(20);
    SimpleTimer copy(timer);
    SimpleTimer assigned;
    assigned = timer;
    // A copy of a running timer measures from the original's start tick.
    EXPECT_GE(copy.getElapsedTime(0), 20.0);
    EXPECT_GE(assigned.getElapsedTime(0), 20.0);

    // A copy of a stopped timer reads the same interval.
    timer.stopTimer();
    const SimpleTimer stoppedCopy = timer;
    EXPECT_EQ(SimpleTimer(stoppedCopy).getElapsedTime(1), timer.getElapsedTime(1));
}

TEST(SimpleTimer, UnknownUnitReadsMinusOneButStillStopsTheTimer) {
    SimpleTimer timer;
    timer.startTimer();
    pause(2);
    EXPECT_EQ(timer.getElapsedTime(2), -1.0);
    EXPECT_EQ(timer.getElapsedTime(-1), -1.0);
    const double stopped = timer.getElapsedTime(0);
    pause(10);
    EXPECT_EQ(timer.getElapsedTime(0), stopped);
}

// ---------------------------------------------------------------- ThreadID

TEST(ThreadID, TextIsLowerCaseHexPaddedToFourDigits) {
    struct Row {
        std::uint32_t id;
        const char* text;
    };
    const Row rows[] = {
        {0x1A4, "01a4"},  {0x2B, "002b"},           {0x12345, "12345"},       {0, "0000"},
        {0xFFFF, "ffff"}, {0xABCDEF01, "abcdef01"}, {0xFFFFFFFF, "ffffffff"},
    };
    // The calling thread's own text is cached; other identities must not be
    // served from that cache, before or after it is filled.
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : rows) {
            EXPECT_EQ(threadIdWithValue(row.id).asString(), row.text) << std::hex << row.id;
            EXPECT_EQ(ThreadID().asString(), hexText(testsystem::systemThreadId()));
        }
    }
}

TEST(ThreadID, IsTheKernelThreadIdOfTheConstructingThread) {
    std::string mine = ThreadID().asString();
    EXPECT_EQ(mine, hexText(testsystem::systemThreadId()));

    std::string other, otherKernel;
    std::thread([&] {
        other = ThreadID().asString();
        otherKernel = hexText(testsystem::systemThreadId());
    }).join();
    EXPECT_EQ(other, otherKernel);
    EXPECT_NE(other, mine);
}

TEST(ThreadID, ForkedChildHasItsOwnIdentity) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows cannot fork";
#else
    const ThreadID parent;
    const std::string parentText = parent.asString();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 0: a fresh identity that matches the kernel; 1: a stale one.
        const bool fresh = !(ThreadID() == parent) && ThreadID().asString() == hexText(testsystem::systemThreadId());
        const char verdict = fresh ? '0' : '1';
        (void)!write(pipeEnds[1], &verdict, 1);
        // A normal exit: the child's exit list runs as any process's would.
        std::exit(0);
    }
    close(pipeEnds[1]);
    char verdict = '?';
    EXPECT_EQ(read(pipeEnds[0], &verdict, 1), 1);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(verdict, '0');
    EXPECT_EQ(ThreadID().asString(), parentText);
#endif
}

TEST(ThreadID, EqualityAndOrderingAcrossLiveThreads) {
    const ThreadID a, b;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    // Several threads alive at once: every pair differs and exactly one of
    // the two orders holds.
    constexpr int count = 6;
    ThreadID ids[count];
    std::atomic<int> arrived{0};
    std::thread threads[count];
    for (int i = 0; i < count; ++i) {
        threads[i] = std::thread([&, i] {
            ids[i] = ThreadID();
            arrived.fetch_add(1);
            while (arrived.load() < count)
                std::this_thread::yield();
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < count; ++i) {
        EXPECT_FALSE(ids[i] == a) << i;
        for (int j = i + 1; j < count; ++j) {
            EXPECT_FALSE(ids[i] == ids[j]) << i << ", " << j;
            EXPECT_NE(ids[i] < ids[j], ids[j] < ids[i]) << i << ", " << j;
        }
    }

    // Ordered as unsigned 32-bit numbers.
    EXPECT_TRUE(threadIdWithValue(0x7FFFFFFF) < threadIdWithValue(0x80000000));
    EXPECT_FALSE(threadIdWithValue(0xFFFFFFFF) < threadIdWithValue(1));
}

// ---------------------------------------------------------------- getNumberOfCores

namespace {

#if defined(_WIN32)
// The processors of the process's group that its affinity mask allows,
// counted apart from the library.
int allowedProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
    int count = 0;
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
}

// Runs body with the process pinned to its first `wanted` allowed processors
// and restores the mask afterwards. Empty when there are too few processors
// or the pin was refused; otherwise "ran: " and what body returned.
std::string withProcessors(int wanted, const std::function<std::string()>& body) {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return "";
    DWORD_PTR pinned = 0, rest = process;
    for (int i = 0; i < wanted && rest != 0; ++i) {
        const DWORD_PTR lowest = rest & (~rest + 1);
        pinned |= lowest;
        rest &= ~lowest;
    }
    if (wanted > 0 && allowedProcessors() < wanted) return "";
    if (wanted > 0 && !SetProcessAffinityMask(GetCurrentProcess(), pinned)) return "";
    const std::string result = body();
    if (wanted > 0) SetProcessAffinityMask(GetCurrentProcess(), process);
    return "ran: " + result;
}

int quotaLimit() { return 0; }
#else
int allowedProcessors() {
    cpu_set_t* set = CPU_ALLOC(1 << 16);
    const std::size_t size = CPU_ALLOC_SIZE(1 << 16);
    const int count = sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    return count;
}

#if defined(__linux__)
int quotaLimit() { return detail::cgroupCpuLimit(""); }
#else
int quotaLimit() { return 0; }
#endif

// In a forked child: pins the process to the first `wanted` processors it
// may use (all of them for 0), runs body and writes what it returned to fd.
// Everything it allocates is released before it returns, so that the child
// leaks nothing under Valgrind.
void pinnedChild(int wanted, const std::function<std::string()>& body, int fd) {
    std::string result;
    if (wanted > 0) {
        cpu_set_t* all = CPU_ALLOC(1 << 16);
        cpu_set_t* pinned = CPU_ALLOC(1 << 16);
        const std::size_t size = CPU_ALLOC_SIZE(1 << 16);
        CPU_ZERO_S(size, pinned);
        if (sched_getaffinity(0, size, all) != 0) result = "getaffinity failed";
        for (int cpu = 0, taken = 0; result.empty() && taken < wanted && cpu < (1 << 16); ++cpu)
            if (CPU_ISSET_S(cpu, size, all)) {
                CPU_SET_S(cpu, size, pinned);
                ++taken;
            }
        if (result.empty() && sched_setaffinity(0, size, pinned) != 0) result = "setaffinity failed";
        CPU_FREE(all);
        CPU_FREE(pinned);
    }
    if (result.empty()) result = body();
    (void)!write(fd, result.data(), result.size());
}

// Runs body in a child process, with a time limit, pinned to the first
// `wanted` processors the test may use (all of them for 0). Empty when there
// are too few; otherwise "ran: " and what body returned, or what went wrong.
std::string withProcessors(int wanted, const std::function<std::string()>& body) {
    if (wanted > allowedProcessors()) return "";
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "ran: no pipe";
    const pid_t child = fork();
    if (child < 0) return "ran: no fork";
    if (child == 0) {
        close(pipeEnds[0]);
        alarm(60);
        pinnedChild(wanted, body, pipeEnds[1]);
        close(pipeEnds[1]);
        // A normal exit: the child's exit list runs as any process's would.
        std::exit(0);
    }
    close(pipeEnds[1]);
    std::string result;
    char chunk[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        result.append(chunk, std::size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "ran: child ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return "ran: " + result;
}
#endif

// What the process may use, the quota included: the count expected when the
// variable gives none.
int expectedProcessors(int pinned) {
    const int allowed = pinned > 0 ? pinned : allowedProcessors();
    const int quota = quotaLimit();
    return quota > 0 && quota < allowed ? quota : allowed;
}

} // namespace

// The variable wins when it holds a positive number; without one, the count
// is what the process may run on. Pinned to one and then two processors, so
// the rows tell a count read from the variable from one read from the system.
class NumberOfCoresPinned : public ::testing::TestWithParam<int> {};

TEST_P(NumberOfCoresPinned, ReadsTheEnvironmentOnEveryCall) {
    struct Row {
        const char* value; // null: unset
        int cores;         // 0: the processors the process may use
    };
    const Row rows[] = {
        {nullptr, 0},
        {"0", 0},
        {"-4", 0},
        {"x4", 0},
        {"", 0},
        {"8", 8},
        {" 12", 12},
        {"4x", 4},
        {"+3", 3},
        {"\t2", 2},
        {"1", 1},
        // Beyond the range of int: saturates instead of wrapping.
        {"99999999999", INT_MAX},
        {"-99999999999", 0},
    };
    ScopedVariable variable("NUMBER_OF_PROCESSORS");
    {
        const int pinned = GetParam();
        std::string expected = "ran: ";
        for (const Row& row : rows)
            expected += std::string(row.value ? row.value : "(unset)") + "=" +
                        std::to_string(row.cores > 0 ? row.cores : expectedProcessors(pinned)) + ";";
        const std::string got = withProcessors(pinned, [&] {
            std::string counts;
            for (const Row& row : rows) {
                variable.set(row.value);
                counts += std::string(row.value ? row.value : "(unset)") + "=" + std::to_string(getNumberOfCores()) +
                          ";";
            }
            return counts;
        });
        if (got.empty()) GTEST_SKIP() << "fewer than " << pinned << " processors to pin to";
        EXPECT_EQ(got, expected) << "pinned to " << pinned;
    }
}

INSTANTIATE_TEST_SUITE_P(OneAndTwo, NumberOfCoresPinned, ::testing::Values(1, 2));

TEST(NumberOfCores, WithoutTheVariableCountsTheProcessorsTheProcessMayUse) {
    ScopedVariable variable("NUMBER_OF_PROCESSORS");
    variable.set(nullptr);
    const int expected = expectedProcessors(0);
    ASSERT_GE(expected, 1);
    EXPECT_EQ(getNumberOfCores(), expected);
    // Every count of processors up to what the test may use, as far as the
    // system lets a process be pinned.
    for (int pinned = 1; pinned <= allowedProcessors() && pinned <= 8; ++pinned) {
        const std::string got = withProcessors(pinned, [] { return std::to_string(getNumberOfCores()); });
        if (got.empty()) continue;
        EXPECT_EQ(got, "ran: " + std::to_string(expectedProcessors(pinned))) << "pinned to " << pinned;
    }
}

#if defined(__linux__)
// The quota reader over a tree of files made for each case, laid out as
// /proc/self and /sys/fs/cgroup would be.
namespace {

class FileTree {
public:
    FileTree() : root_(testsystem::makeTemporaryDirectory("tev_cgroup_")) {}
    ~FileTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    void write(const std::string& path, const std::string& text) {
        const std::filesystem::path file = root_ / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    std::string root() const { return root_.string(); }

private:
    std::filesystem::path root_;
};

const char* const v2Mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
const char* const v1Mounts = "24 23 0:21 / /proc rw - proc proc rw\n"
                             "33 25 0:29 / /sys/fs/cgroup/cpu,cpuacct rw shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
                             "34 25 0:30 / /sys/fs/cgroup/cpuset rw shared:10 - cgroup cgroup rw,cpuset\n";

} // namespace

TEST(CpuQuota, QuotaTextsAsProcessorCounts) {
    struct Row {
        const char* text;
        int processors; // 0: no limit
    };
    const Row cpuMax[] = {
        {"max 100000\n", 0},
        {"150000 100000\n", 2},
        {"50000 100000\n", 1},
        {"100000 100000", 1},
        {"200000 100000", 2},
        {"200001 100000", 3},
        {"1 1000000", 1},
        {"99999999999999 1", INT_MAX},
        {"", 0},
        {"garbage", 0},
        {"150000", 0},
        {"150000 0", 0},
        {"0 100000", 0},
        {"-5 100000", 0},
        {"150000 100000 7", 0},
        {"150000  100000", 0},
        {"max", 0},
    };
    for (const Row& row : cpuMax)
        EXPECT_EQ(detail::processorsFromCpuMax(row.text), row.processors) << '"' << row.text << '"';

    struct CfsRow {
        const char* quota;
        const char* period;
        int processors;
    };
    const CfsRow cfs[] = {
        {"-1\n", "100000\n", 0}, {"150000\n", "100000\n", 2}, {"50000", "100000", 1},
        {"250000", "100000", 3}, {"x", "100000", 0},          {"150000", "", 0},
        {"150000", "0", 0},      {"0", "100000", 0},          {"15 0000", "100000", 0},
    };
    for (const CfsRow& row : cfs)
        EXPECT_EQ(detail::processorsFromCfsQuota(row.quota, row.period), row.processors)
            << '"' << row.quota << "\" over \"" << row.period << '"';
}

TEST(CpuQuota, FindsTheProcessCgroupAndItsAncestors) {
    struct File {
        const char* path;
        const char* text;
    };
    struct Row {
        const char* label;
        std::vector<File> files;
        int processors;
    };
    const std::string v1AndV2 = std::string(v1Mounts) + v2Mount;
    const Row rows[] = {
        {"v2, quota on the process's cgroup",
         {{"proc/self/cgroup", "0::/app/job\n"},
          {"proc/self/mountinfo", v2Mount},
          {"sys/fs/cgroup/app/job/cpu.max", "150000 100000\n"}},
         2},
        {"v2, a parent's tighter quota",
         {{"proc/self/cgroup", "0::/app/job\n"},
          {"proc/self/mountinfo", v2Mount},
          {"sys/fs/cgroup/app/job/cpu.max", "400000 100000\n"},
          {"sys/fs/cgroup/app/cpu.max", "50000 100000\n"}},
         1},
        {"v2, max on the cgroup, quota above",
         {{"proc/self/cgroup", "0::/app/job\n"},
          {"proc/self/mountinfo", v2Mount},
          {"sys/fs/cgroup/app/job/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/app/cpu.max", "300000 100000\n"}},
         3},
        {"v2, malformed and max",
         {{"proc/self/cgroup", "0::/app\n"},
          {"proc/self/mountinfo", v2Mount},
          {"sys/fs/cgroup/app/cpu.max", "lots\n"},
          {"sys/fs/cgroup/cpu.max", "max 100000\n"}},
         0},
        {"v2, no cpu.max anywhere", {{"proc/self/cgroup", "0::/app\n"}, {"proc/self/mountinfo", v2Mount}}, 0},
        {"v2, a quota on a cgroup the process is not in",
         {{"proc/self/cgroup", "0::/app\n"},
          {"proc/self/mountinfo", v2Mount},
          {"sys/fs/cgroup/other/cpu.max", "100000 100000\n"}},
         0},
        {"v2, mounted in a namespace: the mount shows the process's cgroup",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", "40 30 0:26 /kube/pod7 /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/cpu.max", "120000 100000\n"}},
         2},
        {"v2, the mount's root is the cgroup path's prefix",
         {{"proc/self/cgroup", "0::/kube/pod7/app\n"},
          {"proc/self/mountinfo", "40 30 0:26 /kube/pod7 /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/app/cpu.max", "700000 100000\n"}},
         7},
        {"v2, mount point with an escaped space",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", "30 25 0:26 / /cg\\040root rw - cgroup2 cgroup2 rw\n"},
          {"cg root/cpu.max", "250000 100000\n"}},
         3},
        {"v1, cpu controller beside cpuacct",
         {{"proc/self/cgroup", "5:cpuset:/\n4:cpu,cpuacct:/docker/c1\n1:name=systemd:/docker/c1\n"},
          {"proc/self/mountinfo", v1Mounts},
          {"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "250000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1, quota -1",
         {{"proc/self/cgroup", "4:cpu,cpuacct:/\n"},
          {"proc/self/mountinfo", v1Mounts},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1, quota without its period",
         {{"proc/self/cgroup", "4:cpu,cpuacct:/\n"},
          {"proc/self/mountinfo", v1Mounts},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "50000\n"}},
         0},
        {"v1, the cpuset mount is no quota",
         {{"proc/self/cgroup", "5:cpuset:/\n"},
          {"proc/self/mountinfo", v1Mounts},
          {"sys/fs/cgroup/cpuset/cpu.cfs_quota_us", "50000\n"},
          {"sys/fs/cgroup/cpuset/cpu.cfs_period_us", "100000\n"}},
         0},
        {"hybrid: the tighter of v1 and v2",
         {{"proc/self/cgroup", "4:cpu,cpuacct:/\n0::/\n"},
          {"proc/self/mountinfo", v1AndV2.c_str()},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "450000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu.max", "150000 100000\n"}},
         2},
        {"no mountinfo: the usual mount point",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "50000 100000\n"}},
         1},
        {"no /proc at all: the usual mount points",
         {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "350000\n"}, {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         4},
        {"nothing at all", {}, 0},
        {"malformed /proc files",
         {{"proc/self/cgroup", "nonsense\n\n::\n"},
          {"proc/self/mountinfo", "- - -\nshort line\n"},
          {"sys/fs/cgroup/cpu.max", "50000 100000\n"}},
         0},
    };
    for (const Row& row : rows) {
        FileTree tree;
        ASSERT_FALSE(tree.root().empty());
        for (const File& file : row.files)
            tree.write(file.path, file.text);
        EXPECT_EQ(detail::cgroupCpuLimit(tree.root().c_str()), row.processors) << row.label;
    }
}
#endif

// Every integer the library reads from the environment goes through one
// parser: atoi's reading, saturated at the range of int, and errno as the
// caller left it even where strtol reports the overflow.
TEST(Environment, DecimalParsingSaturatesAndKeepsErrno) {
    struct Row {
        const char* text;
        int value;
    };
    const Row rows[] = {
        {"0", 0},
        {"", 0},
        {"x1", 0},
        {"  -17z", -17},
        {"+5", 5},
        {"\n\t 9", 9},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const int callersErrno : {0, EDOM}) {
        for (const Row& row : rows) {
            errno = callersErrno;
            EXPECT_EQ(detail::parseDecimalInt(row.text), row.value) << row.text;
            EXPECT_EQ(errno, callersErrno) << row.text;
        }
    }
}

TEST(NumberOfCores, OutOfRangeCountLeavesErrnoAsItWas) {
    ScopedVariable variable("NUMBER_OF_PROCESSORS");
    // Also where the count comes from the system, whose files and calls may
    // set errno.
    for (const char* value : {"99999999999999999999", "-99999999999999999999", "4", "x4", "0"}) {
        variable.set(value);
        errno = EDOM;
        getNumberOfCores();
        EXPECT_EQ(errno, EDOM) << value;
    }
}

// ---------------------------------------------------------------- host hooks

namespace {

int procedureCalls = 0;
void* firstProcedure(const char*, const char*, const char*) {
    ++procedureCalls;
    return nullptr;
}
void* secondProcedure(const char*, const char*, const char*) {
    ++procedureCalls;
    return &procedureCalls;
}

} // namespace

TEST(HostHooks, AddressProcedureSlotStoresAndNeverCalls) {
    // The slot starts empty in a freshly loaded library.
    EXPECT_EQ(GetKOBGetAddressProc(), nullptr);
    SetKOBGetAddressProc(&firstProcedure);
    EXPECT_EQ(GetKOBGetAddressProc(), &firstProcedure);
    SetKOBGetAddressProc(&secondProcedure);
    EXPECT_EQ(GetKOBGetAddressProc(), &secondProcedure);
    EXPECT_EQ(GetKOBGetAddressProc()("a", "b", "c"), &procedureCalls);
    EXPECT_EQ(procedureCalls, 1);
    SetKOBGetAddressProc(nullptr);
    EXPECT_EQ(GetKOBGetAddressProc(), nullptr);
    EXPECT_EQ(procedureCalls, 1);
}

TEST(HostHooks, AuditFunctionReturns) {
    SetKOBGetAddressProc(&firstProcedure);
    TEV_Audit_NOP_DO_NOT_CALL();
    EXPECT_EQ(GetKOBGetAddressProc(), &firstProcedure);
    SetKOBGetAddressProc(nullptr);
}
