// SPDX-License-Identifier: Apache-2.0
#include "RegionTestSupport.h"

#include <functional>
#include <type_traits>
#include <utility>

using namespace regions_test;

namespace {

// Tests the wrapper BoundingRegion, which either holds nothing or holds a rectangle that may
// itself be empty. Both kinds of empty wrapper answer isEmpty with true, but representation and
// toString tell them apart: eGeneral and "[]" against eRectangle and "Empty". The tests follow a
// wrapper between these states: changing operations create the rectangle, makeNowhere drops it,
// copies duplicate it and moves hand it over. Forwarding is checked by running the same operation
// on a plain rectangle and comparing the coordinates.
const BoundingRect kCanonical;

// A wrapper that holds an empty rectangle with coordinates.
BoundingRegion holdingEmpty() {
    // Intersecting takes the larger low corner, (5, 5), and the smaller high corner, (1, 1). The
    // wrapper therefore holds the inverted rectangle (5, 5, 1, 1), which is empty but differs from
    // the canonical empty.
    BoundingRegion w(float2(0, 0), float2(1, 1));
    w.intersect(rect(5, 5, 6, 6));
    return w;
}

} // namespace

TEST(BoundingRegion, States) {
    struct Row {
        BoundingRegion w;
        bool empty;
        BoundingRegionBase::teRepresentation representation;
        const char* text;
        BoundingRect bounds;
        // A rectangle's hull has its four corners, while an empty region of either kind has a hull
        // without points.
        std::size_t hullPoints;
        const char* label;
    } rowsTable[] = {
        {BoundingRegion(), true, BoundingRegionBase::eGeneral, "[]", kCanonical, 0, "holding nothing"},
        {BoundingRegion(float2(2, 1), float2(0, 0)), false, BoundingRegionBase::eRectangle, "0, 0   2, 1   ",
         rect(0, 0, 2, 1), 4, "holding a rectangle, corners sorted"},
        {holdingEmpty(), true, BoundingRegionBase::eRectangle, "Empty", rect(5, 5, 1, 1), 0,
         "holding an empty rectangle"},
    };
    for (const Row& row : rowsTable) {
        EXPECT_EQ(row.w.isEmpty(), row.empty) << row.label;
        EXPECT_EQ(row.w.representation(), row.representation) << row.label;
        EXPECT_EQ(row.w.toString(), row.text) << row.label;
        EXPECT_TRUE(sameRect(row.w.boundingRect(), row.bounds)) << row.label;
        EXPECT_EQ(row.w.convexHull().size(), row.hullPoints) << row.label;
    }
}

// Containment between empty regions depends on the state and not just on the point set. A wrapper
// holding nothing rejects even another such wrapper, while one holding an empty rectangle accepts
// it.
TEST(BoundingRegion, HoldingNothingContainsNothing) {
    const BoundingRegion nothing;
    EXPECT_FALSE(nothing.contains(float2(0, 0)));
    EXPECT_FALSE(nothing.contains(BoundingRegion())) << "not even another wrapper holding nothing";
    EXPECT_FALSE(nothing.contains(kCanonical));

    const BoundingRegion box(float2(0, 0), float2(4, 4));
    EXPECT_TRUE(box.contains(BoundingRegion()));
    EXPECT_TRUE(holdingEmpty().contains(BoundingRegion())) << "holding an empty rectangle is another state";
    // Edges belong to the rectangle: x = 4 is inside (0, 0, 4, 4), and 4.5 is not.
    EXPECT_TRUE(box.contains(float2(4, 0)));
    EXPECT_FALSE(box.contains(float2(4.5f, 0))) << "the held rectangle decides";
    EXPECT_TRUE(box.contains(rect(1, 1, 2, 2)));
    EXPECT_FALSE(box.contains(rect(1, 1, 5, 2)));
}

TEST(BoundingRegion, ChangingOperationsCreateTheRectangle) {
    BoundingRegion w;
    // Translating has no points to move here, yet it still makes the wrapper hold the canonical
    // empty rectangle, whose coordinates the shift leaves alone.
    w.translate(float2(1, 1));
    EXPECT_TRUE(w.isEmpty());
    EXPECT_EQ(w.representation(), BoundingRegionBase::eRectangle);
    EXPECT_EQ(w.toString(), "Empty");
    EXPECT_TRUE(sameRect(w.boundingRect(), kCanonical));
    w.makeNowhere();
    EXPECT_EQ(w.representation(), BoundingRegionBase::eGeneral);
    EXPECT_EQ(w.toString(), "[]");
    // A second call finds nothing to drop and must leave the state as it is.
    w.makeNowhere();
    EXPECT_EQ(w.toString(), "[]");

    BoundingRegion p;
    p.include(float2(1, 2));
    EXPECT_FALSE(p.isEmpty());
    // One included point gives a rectangle whose low and high corners coincide, and that counts as
    // not empty.
    EXPECT_TRUE(sameRect(p.boundingRect(), rect(1, 2, 1, 2)));

    BoundingRegion o;
    o.outset(float2(1, 1));
    EXPECT_TRUE(o.isEmpty());
    EXPECT_EQ(o.representation(), BoundingRegionBase::eRectangle);
    EXPECT_TRUE(sameRect(o.boundingRect(), kCanonical));

    BoundingRegion bad;
    EXPECT_THROW(bad.outset(float2(-1, 0)), InternalException);
    EXPECT_EQ(bad.representation(), BoundingRegionBase::eGeneral) << "the precondition fails before anything is made";
}

// Every changing operation of the wrapper gives what the same operation gives
// on a rectangle, the wrapper holding nothing standing for the canonical empty.
TEST(BoundingRegion, ForwardsToTheHeldRectangle) {
    const HullRegion tri = triangle();
    // makeNowhere is left out of the table because it ends with a wrapper holding nothing, which
    // would fail the eRectangle check at the end of the loop.
    struct Op {
        const char* label;
        std::function<void(BoundingRegionBase&)> apply;
    } ops[] = {
        {"makeEverywhere", [](BoundingRegionBase& r) { r.makeEverywhere(); }},
        {"include rectangle", [](BoundingRegionBase& r) { r.include(rect(-1, 2, 3, 7)); }},
        {"include other region", [&](BoundingRegionBase& r) { r.include(tri); }},
        {"include point", [](BoundingRegionBase& r) { r.include(float2(6, -1)); }},
        {"intersect", [](BoundingRegionBase& r) { r.intersect(rect(1, 1, 9, 9)); }},
        {"subtract", [](BoundingRegionBase& r) { r.subtract(rect(-1, -1, 2, 9)); }},
        {"dilate", [](BoundingRegionBase& r) { r.dilate(rect(-1, -2, 1, 2)); }},
        {"erode", [](BoundingRegionBase& r) { r.erode(rect(-1, -1, 1, 1)); }},
        {"erode by empty", [](BoundingRegionBase& r) { r.erode(kCanonical); }},
        {"transform", [](BoundingRegionBase& r) { r.transform(rows(0, -1, 1, 0)); }},
        {"translate", [](BoundingRegionBase& r) { r.translate(float2(0.5f, -3)); }},
        {"outset", [](BoundingRegionBase& r) { r.outset(float2(1, 2)); }},
        {"inset", [](BoundingRegionBase& r) { r.inset(float2(1, 0.5f)); }},
    };
    // The starts are the canonical empty, an ordinary rectangle and an empty one with coordinates
    // of its own, as results may depend on which empty rectangle is held.
    const BoundingRect starts[] = {kCanonical, rect(0, 0, 4, 4), rect(3, 3, 1, 1)};
    for (const Op& op : ops) {
        for (const BoundingRect& start : starts) {
            BoundingRect r = start;
            op.apply(r);
            BoundingRegion w;
            // For the canonical start the wrapper is left holding nothing, so these rounds also
            // test that each operation creates the rectangle first.
            if (!sameRect(start, kCanonical)) {
                // Including the origin creates the rectangle (0, 0, 0, 0). For the start (0, 0, 4,
                // 4) the intersection keeps that point and the last include widens it to the
                // start. For (3, 3, 1, 1) the intersection gives (3, 3, 0, 0), and the include
                // brings the high corner to (1, 1).
                w.include(float2(0, 0));
                w.intersect(start); // the held rectangle is now start, even an empty one
                w.include(start);
            }
            // Fatal, because comparing results means nothing unless both regions began with the
            // same coordinates.
            ASSERT_TRUE(sameRect(w.boundingRect(), start)) << op.label;
            op.apply(w);
            EXPECT_TRUE(sameRect(w.boundingRect(), r)) << op.label << " from " << describe(start);
            EXPECT_EQ(w.representation(), BoundingRegionBase::eRectangle) << op.label;
        }
    }
}

TEST(BoundingRegion, CopiesAreIndependent) {
    BoundingRegion a(float2(0, 0), float2(2, 2));
    BoundingRegion copy(a);
    std::unique_ptr<BoundingRegion> clone(a.clone());
    BoundingRegion assigned;
    assigned = a;
    // Moving the source after all three copies exist would show in any of them that shared its
    // rectangle.
    a.translate(float2(10, 10));
    for (const BoundingRegion* w : {&copy, clone.get(), &assigned}) {
        EXPECT_TRUE(sameRect(w->boundingRect(), rect(0, 0, 2, 2)));
    }
    // The other direction: changing a copy must not reach the source, which stays at its
    // translated place.
    copy.makeEverywhere();
    EXPECT_TRUE(sameRect(a.boundingRect(), rect(10, 10, 12, 12)));

    const BoundingRegion nothing;
    std::unique_ptr<BoundingRegion> nothingClone(nothing.clone());
    EXPECT_EQ(nothingClone->representation(), BoundingRegionBase::eGeneral);
    BoundingRegion copyOfNothing(nothing);
    EXPECT_EQ(copyOfNothing.toString(), "[]");
    assigned = nothing;
    EXPECT_EQ(assigned.toString(), "[]") << "assigning a wrapper holding nothing drops the region";

    // Cloning keeps the concrete class, so toString through the base pointer still gives the
    // wrapper's text. The caller owns the result.
    std::unique_ptr<BoundingRegionBase> base(a.clone());
    EXPECT_EQ(base->toString(), "10, 10   12, 12   ");
}

TEST(BoundingRegion, SelfAssignment) {
    BoundingRegion a(float2(1, 2), float2(3, 4));
    BoundingRegion& alias = a;
    // Self-assignment has to keep the rectangle; an assignment that freed its own before cloning
    // the other's would read freed memory here.
    BoundingRegion& result = (a = alias);
    EXPECT_EQ(&result, &a);
    EXPECT_TRUE(sameRect(a.boundingRect(), rect(1, 2, 3, 4)));
    BoundingRegion nothing;
    BoundingRegion& aliasNothing = nothing;
    nothing = aliasNothing;
    EXPECT_EQ(nothing.toString(), "[]");
}

// When std::vector grows, it moves copyable elements only if their move constructor is noexcept.
// Otherwise it copies them, and each copy would clone a held rectangle.
static_assert(std::is_nothrow_move_constructible_v<BoundingRegion>, "containers move wrappers");
static_assert(std::is_nothrow_move_assignable_v<BoundingRegion>, "containers move wrappers");

TEST(BoundingRegion, MovesTakeTheRegionAndLeaveNothing) {
    BoundingRegion a(float2(1, 2), float2(3, 4));
    BoundingRegion moved(std::move(a));
    EXPECT_TRUE(sameRect(moved.boundingRect(), rect(1, 2, 3, 4)));
    // Reading a moved-from wrapper is deliberate: its state is defined as holding nothing, so it
    // can be queried and reused.
    EXPECT_EQ(a.toString(), "[]") << "the source holds nothing after a move";
    EXPECT_EQ(a.representation(), BoundingRegionBase::eGeneral);

    BoundingRegion target(float2(7, 7), float2(8, 8));
    BoundingRegion& result = (target = std::move(moved));
    EXPECT_EQ(&result, &target);
    EXPECT_TRUE(sameRect(target.boundingRect(), rect(1, 2, 3, 4)));
    EXPECT_EQ(moved.toString(), "[]");

    BoundingRegion& alias = target;
    // A move that cleared the source after taking its region would leave target empty here.
    target = std::move(alias);
    EXPECT_TRUE(sameRect(target.boundingRect(), rect(1, 2, 3, 4))) << "a self-move keeps the region";

    BoundingRegion nothing;
    target = std::move(nothing);
    EXPECT_EQ(target.toString(), "[]") << "moving in a wrapper holding nothing drops the region";
}

// Two wrappers are equal when they cover the same points, however they store them. All empty ones
// are equal, but a rectangle shrunk to the point (0, 0) still has that point and differs from
// them.
TEST(BoundingRegion, EqualityOfPointSets) {
    BoundingRegion translatedNothing;
    translatedNothing.translate(float2(1, 1));
    BoundingRegion viaPoints;
    viaPoints.include(float2(1, 1));
    viaPoints.include(float2(0, 0));
    struct Row {
        BoundingRegion a, b;
        bool equal;
        const char* label;
    } rowsTable[] = {
        {BoundingRegion(), BoundingRegion(), true, "both holding nothing"},
        {BoundingRegion(), holdingEmpty(), true, "nothing and an empty rectangle"},
        {holdingEmpty(), translatedNothing, true, "empty rectangles with any coordinates"},
        {BoundingRegion(float2(0, 0), float2(1, 1)), BoundingRegion(float2(1, 1), float2(0, 0)), true,
         "same corners"},
        {BoundingRegion(float2(0, 0), float2(1, 1)), viaPoints, true, "made another way"},
        {BoundingRegion(float2(0, 0), float2(1, 1)), BoundingRegion(float2(0, 0), float2(1, 2)), false,
         "one contains the other"},
        {BoundingRegion(float2(0, 0), float2(1, 1)), BoundingRegion(), false, "a rectangle and nothing"},
        {BoundingRegion(float2(0, 0), float2(0, 0)), BoundingRegion(), false, "a point is not empty"},
    };
    for (const Row& row : rowsTable) {
        EXPECT_EQ(row.a == row.b, row.equal) << row.label;
        // Swapping the operands exposes a comparison that checks containment one way only: (0, 0,
        // 1, 2) contains (0, 0, 1, 1), but not the reverse.
        EXPECT_EQ(row.b == row.a, row.equal) << row.label << ", swapped";
        EXPECT_EQ(row.a != row.b, !row.equal) << row.label;
    }
}
