// SPDX-License-Identifier: Apache-2.0
#include "RegionTestSupport.h"
#include "support/VirtualSlots.h"

#include <cstdint>
#include <iomanip>
#include <iterator>

using namespace regions_test;

namespace {

// Checks the margin operations, stream text, default representation and virtual table order that
// region classes share through BoundingRegionBase. Several tests walk a table of rows: a region is
// copied or built for the row, used, and compared with an exact expected value, and the label
// names the row in a failure. Plain rectangles show the resulting corners, HullRegion records what
// the base class hands to dilate and erode, and BoundingRegion stands for the wrapper. The
// file-level rectangles are constant, so no test depends on another having run.
const BoundingRect kCanonical;
const BoundingRect kPlane = BoundingRect::infinitePlane();

} // namespace

// An inset adds the margin to the minimum and takes it from the maximum, with no clamping where
// they cross. Insetting (0, 0) to (3, 3) by 2 gives minimum 0 + 2 = 2 and maximum 3 - 2 = 1, and
// those crossed corners are the expected result.
TEST(BoundingRegionBase, OutsetAndInset) {
    struct Row {
        BoundingRect r;
        bool outset;
        float2 v;
        BoundingRect expected;
        const char* label;
    } rowsTable[] = {
        {rect(0, 0, 4, 4), true, {1, 0.5f}, rect(-1, -0.5f, 5, 4.5f), "outset widens both ranges"},
        {rect(0, 0, 4, 4), false, {1, 0.5f}, rect(1, 0.5f, 3, 3.5f), "inset narrows them"},
        {rect(0, 0, 4, 4), true, {0, 0}, rect(0, 0, 4, 4), "outset by nothing"},
        {rect(0, 0, 4, 4), false, {0, 0}, rect(0, 0, 4, 4), "inset by nothing"},
        {rect(0, 0, 4, 4), true, {-0.0f, 2}, rect(0, -2, 4, 6), "negative zero passes, widens only y"},
        {rect(0, 0, 3, 3), false, {2, 2}, rect(2, 2, 1, 1), "inset past the middle: empty, not canonical"},
        {kCanonical, true, {1, 2}, kCanonical, "the canonical empty under outset"},
        {kCanonical, false, {1, 2}, kCanonical, "and under inset"},
        {kPlane, true, {1, 2}, kPlane, "the plane under outset"},
        {kPlane, false, {1, 2}, kPlane, "and under inset"},
        {rect(0, 0, 4, 4), true, {kInf, 0}, rect(-kInf, 0, kInf, 4), "an infinite margin"},
    };
    for (const Row& row : rowsTable) {
        BoundingRect r = row.r;
        if (row.outset) {
            r.outset(row.v);
        } else {
            r.inset(row.v);
        }
        // The comparison is by bits and covers empty rectangles too, so a result of -0 where the
        // row expects 0 fails, as does an empty result with other coordinates.
        EXPECT_TRUE(sameRect(r, row.expected)) << row.label;
    }
}

// HullRegion overrides dilate and erode but not outset and inset, so the base class versions run
// here. A margin v must arrive as the rectangle from -v to v: (1, 2) becomes (-1, -2) to (1, 2).
TEST(BoundingRegionBase, OutsetAndInsetPassTheMarginRectangleOn) {
    HullRegion region = triangle();
    region.outset(float2(1, 2));
    region.inset(float2(3, 0));
    // These must be ASSERT, since the lines below index element 0 and an empty vector has none.
    ASSERT_EQ(region.dilatedBy.size(), 1u);
    ASSERT_EQ(region.erodedBy.size(), 1u);
    EXPECT_EQ(region.dilatedBy[0], rect(-1, -2, 1, 2));
    EXPECT_EQ(region.erodedBy[0], rect(-3, 0, 3, 0));
}

TEST(BoundingRegionBase, InvalidMarginsThrowAndChangeNothing) {
    struct Row {
        bool outset;
        float2 v;
        const char* label;
    } rowsTable[] = {
        {true, {-1, 0}, "negative x"},     {true, {0, -1}, "negative y"},   {true, {kNaN, 0}, "NaN x"},
        {true, {0, kNaN}, "NaN y"},        {true, {-kInf, 1}, "-infinity"}, {false, {-1, 0}, "negative x"},
        {false, {0, -0.5f}, "negative y"}, {false, {kNaN, kNaN}, "NaN"},    {false, {1, -kInf}, "-infinity"},
    };
    for (const Row& row : rowsTable) {
        const std::string label = std::string(row.outset ? "outset, " : "inset, ") + row.label;
        BoundingRect r = rect(0, 0, 4, 4);
        HullRegion other = triangle();
        BoundingRegion wrapper;
        // The same call goes through a rectangle, a class that inherits the base version, and an
        // empty wrapper, so all three must reject the margin alike. The casts give the braced list
        // one element type, without which it could not be deduced.
        for (BoundingRegionBase* region :
             {static_cast<BoundingRegionBase*>(&r), static_cast<BoundingRegionBase*>(&other),
              static_cast<BoundingRegionBase*>(&wrapper)}) {
            try {
                if (row.outset) {
                    region->outset(row.v);
                } else {
                    region->inset(row.v);
                }
                // Reached when the call returns normally. It records a failure without throwing,
                // so the remaining regions and rows are still tried.
                ADD_FAILURE() << label << ": no exception";
            } catch (const InternalException& e) {
                EXPECT_STREQ(e.file(), "core/math/region_2d/BoundingRegionBase") << label;
                // File, line and condition text are literals that the library must report exactly.
                // The number depends on the operation, 36 for outset and 44 for inset, and not on
                // which class was called.
                EXPECT_EQ(e.line(), row.outset ? 36 : 44) << label;
                EXPECT_STREQ(e.message(), row.outset ? "vOutset.x >= 0.f && vOutset.y >= 0.f"
                                                     : "vInset.x >= 0.f && vInset.y >= 0.f")
                    << label;
                EXPECT_STREQ(e.what(), "TEV Internal exception") << label;
            }
        }
        EXPECT_TRUE(sameRect(r, rect(0, 0, 4, 4))) << label;
        // HullRegion logs each dilate and erode it receives, so two empty logs show that the
        // margin was refused before anything was passed on.
        EXPECT_TRUE(other.dilatedBy.empty() && other.erodedBy.empty()) << label;
        EXPECT_EQ(wrapper.representation(), BoundingRegionBase::eGeneral) << label << ": nothing was created";
    }
}

// EXPECT_THROW also accepts a class derived from the one named, so these lines pin the bases
// through which callers may catch the failure.
TEST(BoundingRegionBase, TheFailureIsALogicalException) {
    BoundingRect r = rect(0, 0, 1, 1);
    EXPECT_THROW(r.outset(float2(-1, 0)), LogicalException);
    EXPECT_THROW(r.inset(float2(-1, 0)), ExceptionBase);
    EXPECT_THROW(r.inset(float2(-1, 0)), std::exception);
    try {
        r.outset(float2(0, -2));
    } catch (const ExceptionBase& e) {
        std::ostringstream os;
        os << e;
        // Printing an exception joins its what() text, file, line and, in parentheses, the failed
        // condition.
        EXPECT_EQ(os.str(), "TEV Internal exception core/math/region_2d/BoundingRegionBase, 36 "
                            "(vOutset.x >= 0.f && vOutset.y >= 0.f)");
    }
}

TEST(BoundingRegionBase, StreamInsertionWritesTheTextAlone) {
    const HullRegion tri = triangle();
    BoundingRegion held(float2(0.1234567f, 0), float2(1, 2));
    struct Row {
        const BoundingRegionBase* region;
        const char* text;
        const char* label;
    } rowsTable[] = {
        {&kCanonical, "Empty", "canonical empty"},
        {&tri, "hull of 3", "another class"},
        {&held, "0.123457, 0   1, 2   ", "a wrapper holding a rectangle"},
    };
    const BoundingRegion nothing;
    for (const Row& row : rowsTable) {
        std::ostringstream os;
        // The stream is set to two fixed decimals on purpose. The held rectangle must still print
        // 0.1234567 as 0.123457 and not 0.12, so the caller's number format must not reach the
        // region's text.
        os << std::setprecision(2) << std::fixed << "<" << *row.region << ">";
        EXPECT_EQ(os.str(), std::string("<") + row.text + ">") << row.label;
    }
    std::ostringstream os;
    // An empty wrapper prints as a pair of brackets, and two in a row show that no separator is
    // added.
    os << nothing << nothing;
    EXPECT_EQ(os.str(), "[][]");
}

// The enumerators are compared as numbers, so reordering them fails here. HullRegion does not
// override representation, so its answer comes from the base class.
TEST(BoundingRegionBase, DefaultRepresentationIsGeneral) {
    EXPECT_EQ(BoundingRegionBase::eRectangle, 0);
    EXPECT_EQ(BoundingRegionBase::eGeneral, 1);
    EXPECT_EQ(triangle().representation(), BoundingRegionBase::eGeneral);
}

#if defined(__GXX_ABI_VERSION)
namespace {

using testsystem::slotOf;

// Requires the virtual functions of C to sit in the table in exactly the order listed. Binary
// callers find them by index, so inserting or moving one breaks code that was built earlier.
template <class C>
void expectSlotOrder(const char* className) {
    using R = BoundingRegionBase::teRepresentation;
    // The casts choose one overload of include, contains and representation, whose names alone
    // would be ambiguous.
    const std::ptrdiff_t slots[] = {
        slotOf(&C::clone),
        slotOf(&C::isEmpty),
        slotOf(&C::makeNowhere),
        slotOf(&C::makeEverywhere),
        slotOf(static_cast<void (C::*)(const BoundingRegionBase&)>(&C::include)),
        slotOf(static_cast<void (C::*)(const float2&)>(&C::include)),
        slotOf(static_cast<bool (C::*)(const BoundingRegionBase&) const>(&C::contains)),
        slotOf(static_cast<bool (C::*)(const float2&) const>(&C::contains)),
        slotOf(&C::intersect),
        slotOf(&C::subtract),
        slotOf(&C::dilate),
        slotOf(&C::erode),
        slotOf(&C::transform),
        slotOf(&C::outset),
        slotOf(&C::inset),
        slotOf(&C::translate),
        slotOf(&C::convexHull),
        slotOf(&C::boundingRect),
        slotOf(static_cast<R (C::*)() const>(&C::representation)),
        slotOf(&C::toString),
    };
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(std::size(slots)); ++i) {
        // The Itanium ABI gives a virtual destructor two entries, here slots 0 and 1, so clone is
        // in slot 2 and toString, at index 19, in slot 21. A new virtual function between inset
        // and translate would push translate from 17 to 18.
        EXPECT_EQ(slots[i], i + 2) << className << ", operation " << i;
    }
}

} // namespace

// An override keeps the slot of the function it overrides, so the derived classes must show the
// same numbers as the base.
TEST(BoundingRegionBase, VirtualTableOrder) {
    expectSlotOrder<BoundingRegionBase>("BoundingRegionBase");
    expectSlotOrder<BoundingRect>("BoundingRect");
    expectSlotOrder<BoundingRegion>("BoundingRegion");
}
#else
// Keeps the test name present on other ABIs, where it reports as skipped.
TEST(BoundingRegionBase, VirtualTableOrder) { GTEST_SKIP() << "not the Itanium C++ ABI, whose slots this reads"; }
#endif
