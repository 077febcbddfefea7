// SPDX-License-Identifier: Apache-2.0
// A LogicalException copies its texts onto the C heap; when the heap refuses,
// the text stays the placeholder and nothing throws. This executable replaces
// malloc with one that can be told to refuse a given call, forwarding to the
// C library's allocator otherwise; the library, a shared object, calls it
// through the dynamic linker. Where a sanitizer owns the heap, or the C
// library offers no forwarding entry, the tests are skipped.

#include <tev_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TEV_TEST_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEV_TEST_SANITIZED_HEAP 1
#endif

namespace {

// While armed, calls are counted from 0 and those numbered from
// gSucceedFirst to gSucceedFirst + gRefuse - 1 are refused.
std::atomic<bool> gArmed{false};
std::atomic<long> gCalls{0};
long gSucceedFirst = 0, gRefuse = 0;

void refuse(long succeedFirst, long count) {
    gCalls = 0;
    gSucceedFirst = succeedFirst;
    gRefuse = count;
    gArmed = true;
}
void allowAll() { gArmed = false; }

} // namespace

#if defined(TEV_TEST_SANITIZED_HEAP)
constexpr const char* kNoControlReason = "a sanitizer owns the heap";
#elif !defined(__GLIBC__)
constexpr const char* kNoControlReason = "the C library offers no allocator to forward to";
#else
constexpr const char* kNoControlReason = "";
#endif

#if defined(__GLIBC__) && !defined(TEV_TEST_SANITIZED_HEAP)
constexpr bool kControlsTheHeap = true;

extern "C" void* __libc_malloc(std::size_t size);

// free, realloc and calloc stay the C library's, which the forwarded blocks
// belong to.
extern "C" void* malloc(std::size_t size) noexcept {
    if (gArmed.load(std::memory_order_relaxed)) {
        const long call = gCalls.fetch_add(1, std::memory_order_relaxed);
        if (call >= gSucceedFirst && call < gSucceedFirst + gRefuse) return nullptr;
    }
    return __libc_malloc(size);
}
#else
constexpr bool kControlsTheHeap = false;
#endif

using namespace TEV;

namespace {

std::string text(const ExceptionBase& e) {
    std::ostringstream os;
    os << e;
    return os.str();
}

class TextAllocation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kControlsTheHeap) {
            GTEST_SKIP() << kNoControlReason;
        }
    }
    void TearDown() override { allowAll(); }
};

} // namespace

TEST_F(TextAllocation, RefusedCopiesLeaveThePlaceholder) {
    struct Row {
        long succeedFirst, refuse;
        const char *file, *message;
        const char* label;
    };
    const Row rows[] = {
        {0, 1, "Undefined", "message", "file copy refused"},
        {1, 1, "file.cpp", "Undefined", "message copy refused"},
        {0, 2, "Undefined", "Undefined", "both refused"},
        {2, 1, "file.cpp", "message", "nothing refused"},
    };
    // Each way a LogicalException comes to copy texts; nothing else touches
    // the heap while it refuses.
    const InternalException source("file.cpp", 36, "message");
    const char* const ways[] = {"construction", "copy", "assignment"};
    for (const Row& row : rows) {
        for (int way = 0; way < 3; ++way) {
            const std::string label = std::string(row.label) + ", " + ways[way];
            std::optional<InternalException> made;
            InternalException assigned("other.cpp", 1, "other");
            refuse(row.succeedFirst, row.refuse);
            if (way == 0)
                made.emplace("file.cpp", 36, "message");
            else if (way == 1)
                made.emplace(source);
            else
                assigned = source;
            const long calls = gCalls;
            allowAll();
            const LogicalException& e = way == 2 ? assigned : *made;
            // Both texts come from the C heap, one call each: the replacement
            // sees the library's calls.
            EXPECT_EQ(calls, 2) << label;
            EXPECT_STREQ(e.file(), row.file) << label;
            EXPECT_STREQ(e.message(), row.message) << label;
            EXPECT_EQ(e.line(), 36) << label;
            EXPECT_EQ(text(e), std::string("TEV Internal exception ") + row.file + ", 36 (" + row.message + ")")
                << label;
        }
    }
}

TEST_F(TextAllocation, ThrowingWhileTheHeapRefusesEverything) {
    const InternalException source("file.cpp", 36, "condition");
    // The run-time's emergency store holds the exception object; its texts
    // stay the placeholder.
    std::string caught;
    refuse(0, 1000);
    try {
        throw InternalException("file.cpp", 36, "condition");
    } catch (const LogicalException& e) {
        allowAll();
        caught = text(e);
    }
    EXPECT_EQ(caught, "TEV Internal exception Undefined, 36 (Undefined)");

    refuse(0, 1000);
    try {
        throw source; // a copy
    } catch (const InternalException& e) {
        allowAll();
        caught = text(e);
    }
    EXPECT_EQ(caught, "TEV Internal exception Undefined, 36 (Undefined)");
    EXPECT_EQ(text(source), "TEV Internal exception file.cpp, 36 (condition)");
}
