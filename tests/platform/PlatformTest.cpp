// SPDX-License-Identifier: Apache-2.0
#include "TestSystem.h"

#include <tev_core.h>
#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

#if !defined(_WIN32)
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

TEST(NumberOfCores, ReadsTheEnvironmentOnEveryCall) {
    struct Row {
        const char* value; // null: unset
        int cores;
    };
    const Row rows[] = {
        {nullptr, 1},
        {"0", 1},
        {"-4", 1},
        {"x4", 1},
        {"", 1},
        {"8", 8},
        {" 12", 12},
        {"4x", 4},
        {"+3", 3},
        {"\t2", 2},
        // Beyond the range of int: saturates instead of wrapping.
        {"99999999999", INT_MAX},
        {"-99999999999", 1},
    };
    ScopedVariable variable("NUMBER_OF_PROCESSORS");
    for (const Row& row : rows) {
        variable.set(row.value);
        EXPECT_EQ(getNumberOfCores(), row.cores) << (row.value ? row.value : "(unset)");
    }
}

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
    for (const char* value : {"99999999999999999999", "-99999999999999999999", "4"}) {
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
