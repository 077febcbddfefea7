// SPDX-License-Identifier: Apache-2.0
// A channel number so large that the registry's table cannot grow to it: the
// query throws the standard length or allocation error and leaves the
// registry usable. The table for the largest number would take about a
// hundred gigabytes, so this executable replaces the global allocation
// functions (tests/support/CountingAllocator.cpp) with ones that refuse any
// single request above a gigabyte, as a heap without that much memory does,
// and nothing is ever committed.

#include "support/LogTestSupport.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

namespace {
constexpr std::size_t kLargestRequest = std::size_t(1) << 30;
// Before main, so that every request of the executable meets the limit.
[[maybe_unused]] const bool kRefusing = (support::refuseRequestsAbove(kLargestRequest), true);
} // namespace

using namespace TEV::Logging;

namespace {

// A Windows DLL may keep its own allocation functions, which this
// executable cannot reach. Probed by a first query of a new channel, which
// grows the registry's table: whether this operator new saw it.
bool refusalReachesTheLibrary() {
    // Standard output is captured before the registry's stream binds to it.
    logtest::CapturedStandardOutput::get();
    testsystem::setVariable("TEVT_GROWTH_PROBE_LOG", "cout");
    const long before = support::allocationCalls();
    (void)LogManager::instance().isEnabled({40, "TEVT_GROWTH_PROBE"});
    return support::allocationCalls() > before;
}

// Whether a query from another thread returns: it would wait for good on a
// registry lock that the failed query left held. The bound is generous, only
// there so that such a fault fails the test instead of hanging it.
bool queryReturnsOnAnotherThread(const LogManager::LogIndex& index) {
    std::promise<bool> answer;
    std::future<bool> result = answer.get_future();
    std::thread([&answer, index] { answer.set_value(LogManager::instance().isEnabled(index)); }).detach();
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return false;
    (void)result.get();
    return true;
}

bool throwsLengthOrAllocationError(const std::function<void()>& query) {
    try {
        query();
    } catch (const std::length_error&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    }
    return false;
}

} // namespace

TEST(LogTableGrowth, HugeChannelNumberThrowsAndTheRegistryStaysUsable) {
    const bool refusalReaches = refusalReachesTheLibrary();
#if defined(_WIN32)
    // A 32-bit table for the largest number exceeds what a vector can hold
    // and fails without asking the heap; a 64-bit one needs the refusal.
    if (!refusalReaches && sizeof(void*) == 8) {
        GTEST_SKIP() << "the library's DLL allocates through its own operator new, which this "
                        "executable cannot make refuse a table of about a hundred gigabytes";
    }
#else
    ASSERT_TRUE(refusalReaches) << "the registry's allocations do not reach this operator new";
#endif
    testsystem::setVariable("TEVT_GROWTH_SMALL_LOG", "cout");
    testsystem::setVariable("TEVT_GROWTH_HUGE_LOG", "cout");
    logtest::CapturedStandardOutput::get();
    const LogManager::LogIndex small{3, "TEVT_GROWTH_SMALL"};
    const LogManager::LogIndex later{7, "TEVT_GROWTH_SMALL"};
    LogManager& registry = LogManager::instance();
    EXPECT_TRUE(registry.isEnabled(small));

    struct Row {
        unsigned int number;
        const char* label;
    };
    const Row rows[] = {{UINT_MAX, "largest"}, {UINT_MAX - 1, "largest but one"}, {1u << 31, "2^31"}};
    for (const Row& row : rows) {
        const LogManager::LogIndex huge{row.number, "TEVT_GROWTH_HUGE"};
        EXPECT_TRUE(throwsLengthOrAllocationError([&] { registry.isEnabled(huge); })) << row.label;
        EXPECT_TRUE(throwsLengthOrAllocationError([&] { registry.isEnabled(0, huge); })) << row.label;
        EXPECT_TRUE(throwsLengthOrAllocationError([&] { registry.getLogStream(huge); })) << row.label;
        EXPECT_TRUE(throwsLengthOrAllocationError([&] { TEV::Logging::FunctionLogger trace("C", "f", huge); }))
            << row.label;
    }
    // A 64-bit table is refused by the heap; a 32-bit one cannot be sized.
    if (sizeof(void*) == 8) {
        EXPECT_GT(support::refusedRequests(), 0);
    }
    // The lock was released on the way out, and the table still works: the
    // configured channel, and one that makes the table grow.
    EXPECT_TRUE(queryReturnsOnAnotherThread(small));
    EXPECT_TRUE(registry.isEnabled(small));
    EXPECT_TRUE(registry.isEnabled(later));
    LogStream& stream = registry.getLogStream(later);
    {
        LogStreamLocker lock(&stream);
        stream.ostr() << "after\n";
    }
    EXPECT_TRUE(stream.ostr().good());
    EXPECT_EQ(logtest::CapturedStandardOutput::get().take(), " after\n");
}
