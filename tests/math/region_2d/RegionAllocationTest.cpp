// SPDX-License-Identifier: Apache-2.0
// Operations between two rectangles, and queries on a wrapper, must not touch
// the heap: hosts run them per tile and per frame. This executable replaces
// the global allocation functions (tests/support/CountingAllocator.cpp) to
// count calls around each operation.

#include "RegionTestSupport.h"
#include "support/CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

using namespace regions_test;

namespace {

template <class F>
long allocationsDuring(F&& f) {
    const long before = support::allocationCalls();
    f();
    return support::allocationCalls() - before;
}

const BoundingRect kBox = rect(0, 0, 4, 4);
const BoundingRect kOther = rect(-1, 2, 6, 3);
const BoundingRect kPlane = BoundingRect::infinitePlane();

// A Windows DLL may keep its own allocation functions, which replacing them in
// the test executable does not reach. Whether the counter sees the library's
// allocations is probed with a clone, which must allocate: only a Windows
// build may then skip; elsewhere the probe failing fails every test.
bool counterSeesLibraryAllocations() {
    static const bool sees = allocationsDuring([] { delete kBox.clone(); }) >= 1;
    return sees;
}

class RegionAllocation : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(_WIN32)
        if (!counterSeesLibraryAllocations()) {
            GTEST_SKIP() << "the library's DLL allocates through its own operator new: a clone made "
                            "inside it was not counted by this executable's";
        }
#endif
        ASSERT_TRUE(counterSeesLibraryAllocations()) << "a clone made inside the library was not counted";
    }
};

} // namespace

TEST_F(RegionAllocation, TheCounterSeesAllocations) {
    EXPECT_GE(allocationsDuring([] { delete kBox.clone(); }), 1);
    EXPECT_GE(allocationsDuring([] { (void)kBox.convexHull(); }), 1);
}

TEST_F(RegionAllocation, OperationsBetweenRectanglesAllocateNothing) {
    const float2x2 rotation = rows(0, -1, 1, 0);
    struct Op {
        const char* label;
        std::function<void(BoundingRect&)> apply;
    } ops[] = {
        {"include rectangle", [](BoundingRect& r) { r.include(kOther); }},
        {"include point", [](BoundingRect& r) { r.include(float2(9, 9)); }},
        {"contains rectangle", [](BoundingRect& r) { (void)r.contains(kOther); }},
        {"contains point", [](BoundingRect& r) { (void)r.contains(float2(1, 1)); }},
        {"intersect", [](BoundingRect& r) { r.intersect(kOther); }},
        {"subtract", [](BoundingRect& r) { r.subtract(kOther); }},
        {"dilate", [](BoundingRect& r) { r.dilate(kOther); }},
        {"erode", [](BoundingRect& r) { r.erode(kOther); }},
        {"outset", [](BoundingRect& r) { r.outset(float2(1, 2)); }},
        {"inset", [](BoundingRect& r) { r.inset(float2(1, 2)); }},
        {"transform", [&](BoundingRect& r) { r.transform(rotation); }},
        {"translate", [](BoundingRect& r) { r.translate(float2(1, 2)); }},
        {"boundingRect", [](BoundingRect& r) { (void)r.boundingRect(); }},
        {"equality", [](BoundingRect& r) { (void)(r == kOther); }},
    };
    for (const Op& op : ops) {
        for (const BoundingRect& start : {kBox, kPlane, BoundingRect()}) {
            BoundingRect r = start;
            EXPECT_EQ(allocationsDuring([&] { op.apply(r); }), 0) << op.label << " on " << describe(start);
        }
    }
}

TEST_F(RegionAllocation, WrapperQueriesAllocateNothing) {
    const BoundingRegion nothing;
    const BoundingRegion held(float2(0, 0), float2(4, 4));
    for (const BoundingRegion* w : {&nothing, &held}) {
        EXPECT_EQ(allocationsDuring([&] {
                      (void)w->isEmpty();
                      (void)w->contains(float2(1, 1));
                      (void)w->contains(kOther);
                      (void)w->boundingRect();
                      (void)w->representation();
                  }),
                  0)
            << w->toString();
    }
}

TEST_F(RegionAllocation, AWrapperAllocatesOnlyToCreateItsRectangle) {
    BoundingRegion w;
    EXPECT_EQ(allocationsDuring([&] { w.include(kOther); }), 1);
    EXPECT_EQ(allocationsDuring([&] {
                  w.intersect(kBox);
                  w.include(kOther);
                  w.dilate(kOther);
                  w.outset(float2(1, 1));
                  w.transform(float2x2());
                  w.subtract(kOther);
              }),
              0);
    EXPECT_EQ(allocationsDuring([&] { w.makeNowhere(); }), 0);
}

TEST_F(RegionAllocation, AGrowingVectorOfWrappersClonesNothing) {
    std::vector<BoundingRegion> wrappers;
    for (int i = 0; i < 32; ++i)
        wrappers.emplace_back(float2(0, 0), float2(float(i), 1));
    wrappers.shrink_to_fit();
    // Copying would clone every held rectangle: one allocation each on top of
    // the new buffer.
    EXPECT_EQ(allocationsDuring([&] { wrappers.reserve(wrappers.capacity() + 1); }), 1);
    EXPECT_TRUE(sameRect(wrappers[31].boundingRect(), rect(0, 0, 31, 1)));
}

TEST_F(RegionAllocation, OtherRegionsAreReadThroughTheirHull) {
    BoundingRect r = kBox;
    EXPECT_GE(allocationsDuring([&] { r.include(BoundingRegion(float2(0, 0), float2(1, 1))); }), 2)
        << "the wrapper's rectangle and its hull";
}
