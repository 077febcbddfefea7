// SPDX-License-Identifier: Apache-2.0
#include "RegionTestSupport.h"

using namespace regions_test;

namespace {

// Exercises an axis-aligned rectangle that is also a region, mostly by tables of input, argument
// and expected result. A rectangle is empty when its minimum exceeds its maximum on some axis; the
// canonical empty runs from +inf to -inf, but other empty rectangles keep finite coordinates, and
// many rows pin down where the two behave differently. The operations change the rectangle in
// place, so the loops work on a copy of the row. Later tests pass other kinds of region, whose
// convex hull stands in for the coordinates, and count how often that hull is requested.
const BoundingRect kCanonical;
const BoundingRect kPlane = BoundingRect::infinitePlane();

// Moving by NaN turns both x edges into NaN and leaves y alone. Such a rectangle cannot be made
// from two corner points, because that constructor ignores NaN components. The parameter is taken
// by value, so the caller's rectangle does not change.
BoundingRect withNaNx(BoundingRect r) {
    r.translate(float2(kNaN, 0));
    return r;
}

} // namespace

// Each axis takes the smallest and largest of the two values, and a NaN takes part in neither. For
// x values NaN and 2 the range is 2 to 2; for two NaNs nothing replaces the starting range of +inf
// to -inf, and that axis stays empty.
TEST(BoundingRect, TwoCornerConstruction) {
    struct Row {
        float2 a, b;
        BoundingRect expected;
        const char* label;
    } rowsTable[] = {
        {{3, 1}, {0, 2}, rect(0, 1, 3, 2), "corners in any order are sorted"},
        {{0, 0}, {0, 0}, rect(0, 0, 0, 0), "a point is a rectangle, not empty"},
        {{kNaN, 1}, {2, 3}, rect(2, 1, 2, 3), "a NaN component is ignored on its axis"},
        {{kNaN, 0}, {kNaN, 1}, rect(kInf, 0, -kInf, 1), "NaN in both points leaves the axis empty"},
        {{-0.0f, 0}, {0, -0.0f}, rect(-0.0f, 0, -0.0f, 0), "on equal values the first point stays"},
        {{-kInf, -kInf}, {kInf, kInf}, rect(-kInf, -kInf, kInf, kInf), "the whole plane"},
    };
    for (const Row& row : rowsTable) {
        // sameRect is used instead of operator==, which reports a rectangle with NaN as unequal
        // even to itself.
        EXPECT_TRUE(sameRect(BoundingRect(row.a, row.b), row.expected)) << row.label;
    }
    EXPECT_TRUE(sameRect(kCanonical, rect(kInf, kInf, -kInf, -kInf)));
    EXPECT_TRUE(sameRect(kPlane, rect(-kInf, -kInf, kInf, kInf)));
    // One empty axis suffices: x has no value, although y runs from 0 to 1.
    EXPECT_TRUE(BoundingRect(float2(kNaN, 0), float2(kNaN, 1)).isEmpty());
}

// Width and height are plain differences and may be negative or NaN, but the area is never
// negative or NaN. Rectangle (0, 3, 4, 1) has width 4 and height -2, yet area 0 rather than -8; a
// zero side gives 0 even against an infinite one, where multiplying would give NaN.
TEST(BoundingRect, Queries) {
    struct Row {
        BoundingRect r;
        bool empty;
        float width, height, area;
        const char* text;
        const char* label;
    } rowsTable[] = {
        {kCanonical, true, -kInf, -kInf, 0, "Empty", "canonical empty"},
        {kPlane, false, kInf, kInf, kInf, "-inf, -inf   inf, inf   ", "whole plane"},
        {rect(0, 0, 1.5f, 2), false, 1.5f, 2, 3, "0, 0   1.5, 2   ", "finite"},
        {rect(1, 0, 1, 5), false, 0, 5, 0, "1, 0   1, 5   ", "zero width is not empty, has no area"},
        {rect(1, -kInf, 1, kInf), false, 0, kInf, 0, "1, -inf   1, inf   ",
         "zero width, infinite height: 0, not 0 * inf"},
        {rect(-kInf, 2, kInf, 2), false, kInf, 0, 0, "-inf, 2   inf, 2   ",
         "zero height, infinite width: 0, not inf * 0"},
        {rect(kInf, 0, kInf, 1), false, kNaN, 1, 0, "inf, 0   inf, 1   ",
         "a line at infinity: inf - inf is NaN, the area 0"},
        {rect(-kInf, -kInf, -kInf, -kInf), false, kNaN, kNaN, 0, "-inf, -inf   -inf, -inf   ", "a point at infinity"},
        {rect(2, 2, 1, 1), true, -1, -1, 0, "Empty", "empty, keeping its coordinates"},
        {rect(0, 3, 4, 1), true, 4, -2, 0, "Empty", "empty on y only"},
        {rect(0, -kInf, 1, 0), false, 1, kInf, kInf, "0, -inf   1, 0   ", "half strip"},
        {withNaNx(rect(0, 0, 1, 1)), false, kNaN, 1, 0, "nan, 0   nan, 1   ", "NaN coordinate is not empty"},
        {rect(0.1234567f, -1234567, 2e7f, 0), false, 2e7f, 1234567, 2e7f * 1234567,
         "0.123457, -1.23457e+06   2e+07, 0   ", "default formatting, six digits"},
    };
    for (const Row& row : rowsTable) {
        // A NaN edge does not make a rectangle empty, since no comparison finds its minimum above
        // its maximum.
        EXPECT_EQ(row.r.isEmpty(), row.empty) << row.label;
        // Some expected widths are NaN, which EXPECT_EQ could never match.
        EXPECT_TRUE(sameBitsOrNaN(row.r.width(), row.width)) << row.label << ": " << row.r.width();
        EXPECT_TRUE(sameBitsOrNaN(row.r.height(), row.height)) << row.label << ": " << row.r.height();
        EXPECT_TRUE(sameBitsOrNaN(row.r.area(), row.area)) << row.label << ": " << row.r.area();
        // The text ends in three blanks after the second corner, and every empty rectangle prints
        // as "Empty", whatever its coordinates.
        EXPECT_EQ(row.r.toString(), row.text) << row.label;
        EXPECT_EQ(row.r.representation(), BoundingRegionBase::eRectangle) << row.label;
        // The bounding rectangle of an empty rectangle keeps its coordinates and is not turned
        // into the canonical empty.
        EXPECT_TRUE(sameRect(row.r.boundingRect(), row.r)) << row.label;
    }
}

TEST(BoundingRect, ConvexHull) {
    // The order matters to the vector comparison: from the minimum corner along x first, then
    // round, which is counterclockwise with y pointing up.
    const std::vector<float2> expected = {{0, 0}, {1.5f, 0}, {1.5f, 2}, {0, 2}};
    EXPECT_EQ(rect(0, 0, 1.5f, 2).convexHull(), expected);
    // With zero width the corners coincide in pairs and are not merged, so callers may meet
    // duplicate points.
    EXPECT_EQ(rect(1, 1, 1, 3).convexHull().size(), 4u) << "degenerate rectangles keep four corners";
    EXPECT_TRUE(kCanonical.convexHull().empty());
    EXPECT_TRUE(rect(2, 2, 1, 1).convexHull().empty());
    // Being empty on a single axis is enough to have no hull points.
    EXPECT_TRUE(rect(0, 3, 4, 1).convexHull().empty()) << "empty on y only";
    EXPECT_TRUE(rect(3, 0, 1, 4).convexHull().empty()) << "empty on x only";
}

// The edges belong to the rectangle. A point is inside only if all comparisons hold, so a NaN on
// either side, in the point or in the rectangle, gives false. 2.0000002f is the next float above 2
// and already lies outside.
TEST(BoundingRect, ContainsPoint) {
    const BoundingRect box = rect(0, 0, 2, 1);
    struct Row {
        BoundingRect r;
        float2 p;
        bool expected;
        const char* label;
    } rowsTable[] = {
        {box, {1, 0.5f}, true, "inside"},
        {box, {0, 0}, true, "minimum corner"},
        {box, {2, 1}, true, "maximum corner"},
        {box, {2, 0.5f}, true, "on an edge"},
        {box, {2.0000002f, 0.5f}, false, "just outside"},
        {box, {1, -0.0f}, true, "negative zero on the edge"},
        {box, {kNaN, 0.5f}, false, "NaN x"},
        {box, {1, kNaN}, false, "NaN y"},
        {kCanonical, {0, 0}, false, "canonical empty holds nothing"},
        {rect(2, 2, 1, 1), {1.5f, 1.5f}, false, "empty with coordinates holds nothing"},
        {kPlane, {kInf, -kInf}, true, "the plane holds its infinite corners"},
        {kPlane, {kNaN, 0}, false, "not even the plane holds NaN"},
        {withNaNx(box), {1, 0.5f}, false, "NaN in the rectangle"},
    };
    for (const Row& row : rowsTable)
        EXPECT_EQ(row.r.contains(row.p), row.expected) << row.label;
}

// Only the minimum and maximum corners of the inner rectangle are tested, not whether it is empty.
// Empty (3, 3, 1, 1) is therefore contained in the 4 by 4 box, while the canonical empty, with
// corners at infinity, fits only into the plane.
TEST(BoundingRect, ContainsRectangle) {
    const BoundingRect box = rect(0, 0, 4, 4);
    struct Row {
        BoundingRect outer, inner;
        bool expected;
        const char* label;
    } rowsTable[] = {
        {box, rect(1, 1, 2, 2), true, "inside"},
        {box, box, true, "itself"},
        {box, rect(1, 1, 5, 2), false, "reaching out"},
        {kPlane, kCanonical, true, "the plane holds the infinite corners of the canonical empty"},
        {box, kCanonical, false, "a finite rectangle does not"},
        {kCanonical, kCanonical, false, "nor does the canonical empty itself"},
        {box, rect(3, 3, 1, 1), true, "an empty rectangle counts by its corners"},
        {box, rect(5, 5, 1, 1), false, "an empty rectangle with a corner outside"},
        {rect(4, 4, 0, 0), rect(1, 1, 2, 2), false, "an empty rectangle holds nothing"},
        {box, withNaNx(rect(1, 1, 2, 2)), false, "NaN corners are not contained"},
    };
    for (const Row& row : rowsTable) {
        // Through the base reference the argument's static type no longer says that it is a
        // rectangle; that has to be found out at run time.
        EXPECT_EQ(row.outer.contains(static_cast<const BoundingRegionBase&>(row.inner)), row.expected) << row.label;
    }
}

// Rows of "this rectangle, argument, result" for the operations between two
// rectangles.
struct BinaryRow {
    BoundingRect self, other, expected;
    const char* label;
};

// The emptiness of this rectangle is considered first: if it is empty, the argument is copied as
// it stands, even when that is empty too. Only then does an empty argument count as nothing to
// add. With the order reversed, the second row would keep the canonical empty instead of becoming
// (2, 2, 1, 1).
TEST(BoundingRect, IncludeRectangle) {
    const BinaryRow rowsTable[] = {
        {kCanonical, rect(1, 2, 3, 4), rect(1, 2, 3, 4), "into the canonical empty"},
        {kCanonical, rect(2, 2, 1, 1), rect(2, 2, 1, 1), "an empty this copies even an empty argument"},
        {rect(2, 2, 1, 1), rect(5, 5, 6, 6), rect(5, 5, 6, 6), "an empty this with coordinates is replaced"},
        {rect(0, 0, 1, 1), rect(2, -1, 3, 0), rect(0, -1, 3, 1), "the rectangle around both"},
        {rect(0, 0, 1, 1), rect(5, 5, 4, 4), rect(0, 0, 1, 1), "an empty argument changes nothing"},
        {rect(0, 0, 1, 1), kCanonical, rect(0, 0, 1, 1), "nor does the canonical empty"},
        {rect(0, 0, 1, 1), kPlane, kPlane, "the plane"},
        {withNaNx(rect(0, 0, 1, 1)), rect(2, 2, 3, 3), withNaNx(rect(0, 0, 1, 3)), "a NaN coordinate stays"},
    };
    for (const BinaryRow& row : rowsTable) {
        BoundingRect r = row.self;
        r.include(static_cast<const BoundingRegionBase&>(row.other));
        EXPECT_TRUE(sameRect(r, row.expected)) << row.label;
    }
}

// Unlike including a rectangle, including a point does not ask whether this is empty. Adding (0,
// 0) to (2, 2, 1, 1) lowers the minimum to 0 and leaves the maximum at 1, which makes a unit
// square and not a point. Only the canonical empty, whose infinities give way to any finite value,
// becomes the point itself.
TEST(BoundingRect, IncludePoint) {
    struct Row {
        BoundingRect self;
        float2 p;
        BoundingRect expected;
        const char* label;
    } rowsTable[] = {
        {kCanonical, {1, 2}, rect(1, 2, 1, 2), "the canonical empty becomes the point"},
        {rect(0, 0, 1, 1), {3, -1}, rect(0, -1, 3, 1), "grows"},
        {rect(0, 0, 1, 1), {kNaN, 5}, rect(0, 0, 1, 5), "a NaN component changes nothing on its axis"},
        {rect(2, 2, 1, 1), {0, 0}, rect(0, 0, 1, 1), "the corners of an empty rectangle take part"},
        {rect(0, 0, 1, 1), {-kInf, 0}, rect(-kInf, 0, 1, 1), "infinite point"},
    };
    for (const Row& row : rowsTable) {
        BoundingRect r = row.self;
        r.include(row.p);
        EXPECT_TRUE(sameRect(r, row.expected)) << row.label;
    }
}

// An empty this returns unchanged, and an empty argument gives the canonical empty. Otherwise the
// larger minimum and the smaller maximum are kept: x ranges 0 to 1 and 2 to 3 leave 2 to 1, which
// is empty but not canonical.
TEST(BoundingRect, IntersectRectangle) {
    const BinaryRow rowsTable[] = {
        {rect(0, 0, 4, 4), rect(2, -1, 6, 3), rect(2, 0, 4, 3), "overlap"},
        {rect(0, 0, 1, 1), rect(2, 0, 3, 1), rect(2, 0, 1, 1), "apart on x: empty, keeping coordinates"},
        {rect(0, 0, 1, 1), rect(1, 1, 2, 2), rect(1, 1, 1, 1), "touching corners leave a point"},
        {rect(0, 0, 4, 4), kCanonical, kCanonical, "with the canonical empty"},
        {rect(0, 0, 4, 4), rect(2, 2, 1, 1), kCanonical, "with any empty argument: canonical empty"},
        {rect(2, 2, 1, 1), rect(0, 0, 4, 4), rect(2, 2, 1, 1), "an empty this is left alone"},
        {kCanonical, kPlane, kCanonical, "canonical empty and the plane"},
        {rect(0, 0, 4, 4), kPlane, rect(0, 0, 4, 4), "with the plane"},
        {kPlane, rect(0, -kInf, kInf, 0), rect(0, -kInf, kInf, 0), "plane and a quarter plane"},
    };
    for (const BinaryRow& row : rowsTable) {
        BoundingRect r = row.self;
        r.intersect(static_cast<const BoundingRegionBase&>(row.other));
        EXPECT_TRUE(sameRect(r, row.expected)) << row.label;
    }
}

// Something is cut off only if what remains is again a rectangle: the argument must span this one
// fully on one axis, flush edges included, and reach over an edge on the other. From the 4 by 4
// box, (-1, 3, 5, 5) spans x and covers the top, so the maximum y drops to 3. An argument covering
// everything moves all four edges past each other, to (5, 5, -1, -1), which is empty but not
// canonical.
TEST(BoundingRect, Subtract) {
    const BoundingRect box = rect(0, 0, 4, 4);
    const BinaryRow rowsTable[] = {
        {box, rect(-1, 3, 5, 5), rect(0, 0, 4, 3), "covering the top edge"},
        {box, rect(-1, -1, 5, 2), rect(0, 2, 4, 4), "covering the bottom edge"},
        {box, rect(2, -1, 6, 5), rect(0, 0, 2, 4), "covering the right edge"},
        {box, rect(-1, -1, 2, 5), rect(2, 0, 4, 4), "covering the left edge"},
        {box, rect(0, 0, 4, 2), rect(0, 2, 4, 4), "flush with three edges"},
        {box, rect(0, 2, 4, 4), rect(0, 0, 4, 2), "flush with the other three"},
        {box, rect(2, 0, 6, 4), rect(0, 0, 2, 4), "flush top and bottom, over the right edge"},
        {box, rect(-2, 0, 1, 4), rect(1, 0, 4, 4), "flush top and bottom, over the left edge"},
        {box, rect(1, 1, 2, 2), box, "inside: would leave a hole"},
        {box, rect(-1, 1, 5, 2), box, "across the middle: would leave two pieces"},
        {box, rect(1, -1, 2, 5), box, "across the middle the other way"},
        {box, rect(4, -1, 6, 5), box, "touching an edge only"},
        {box, rect(2, 2, 6, 6), box, "over a corner: not a rectangle"},
        {box, rect(-1, -1, 5, 5), rect(5, 5, -1, -1), "covering everything"},
        {box, kCanonical, box, "the canonical empty"},
        {box, rect(5, 5, -1, -1), box, "an empty argument, even a large one"},
        {box, withNaNx(rect(-1, -1, 5, 5)), box, "NaN on an axis makes the hull empty"},
        {rect(3, 3, 1, 1), box, rect(4, 4, 0, 0), "the emptiness of this is not consulted"},
        {kPlane, rect(-kInf, -kInf, kInf, 0), rect(-kInf, 0, kInf, kInf), "a half plane from the plane"},
    };
    for (const BinaryRow& row : rowsTable) {
        BoundingRect r = row.self;
        // The argument counts through its hull: an empty one, or one with NaN on an axis, removes
        // nothing.
        r.subtract(row.other);
        EXPECT_TRUE(sameRect(r, row.expected)) << row.label;
    }
}

// Minimum is added to minimum and maximum to maximum: (0, 0, 4, 4) by (-1, -2, 1, 2) gives (-1,
// -2, 5, 6). An empty argument gives the canonical empty, but an empty this is not singled out, so
// (2, 2, 1, 1) by a centred box of half width 1 becomes (1, 1, 2, 2).
TEST(BoundingRect, Dilate) {
    const BinaryRow rowsTable[] = {
        {rect(0, 0, 4, 4), rect(-1, -2, 1, 2), rect(-1, -2, 5, 6), "by a centred box"},
        {rect(0, 0, 4, 4), rect(1, 1, 2, 2), rect(1, 1, 6, 6), "by an offset box"},
        {rect(0, 0, 4, 4), kCanonical, kCanonical, "by the canonical empty"},
        {rect(0, 0, 4, 4), rect(2, 2, 1, 1), kCanonical, "by any empty rectangle"},
        {kCanonical, rect(-1, -1, 1, 1), kCanonical, "the canonical empty stays"},
        {rect(2, 2, 1, 1), rect(-1, -1, 1, 1), rect(1, 1, 2, 2), "an empty this may become non-empty"},
        {rect(0, 0, 1, 1), kPlane, kPlane, "by the plane"},
        {rect(0, 0, 4, 4), withNaNx(rect(0, -kInf, 1, 5)), kCanonical,
         "an empty hull with an infinite edge gives no NaN"},
    };
    for (const BinaryRow& row : rowsTable) {
        BoundingRect r = row.self;
        r.dilate(row.other);
        EXPECT_TRUE(sameRect(r, row.expected)) << row.label;
    }
}

// The argument's minimum is subtracted from the minimum and its maximum from the maximum: eroding
// by (1, 0, 2, 1) takes (0, 0, 4, 4) to (-1, 0, 2, 3). The result holds the offsets at which the
// argument still fits inside, and an empty argument fits everywhere, hence the plane. For two
// canonical empties the bare subtraction would be inf - inf, which is NaN, so this case cannot be
// left to arithmetic.
TEST(BoundingRect, Erode) {
    const BinaryRow rowsTable[] = {
        {rect(0, 0, 4, 4), rect(-1, -1, 1, 1), rect(1, 1, 3, 3), "by a centred box"},
        {rect(0, 0, 4, 4), rect(1, 0, 2, 1), rect(-1, 0, 2, 3), "by an offset box"},
        {rect(0, 0, 2, 2), rect(-2, -2, 2, 2), rect(2, 2, 0, 0), "by something wider: empty"},
        {rect(0, 0, 4, 4), kCanonical, kPlane, "by the canonical empty: the plane"},
        {kCanonical, kCanonical, kPlane, "even the canonical empty"},
        {rect(0, 0, 4, 4), rect(2, 2, 1, 1), kPlane, "by an empty rectangle with coordinates"},
        {rect(0, 0, 4, 4), kPlane, kCanonical, "by the plane: nothing is left"},
        {kPlane, rect(-1, -1, 1, 1), kPlane, "the plane stays"},
    };
    for (const BinaryRow& row : rowsTable) {
        BoundingRect r = row.self;
        r.erode(row.other);
        EXPECT_TRUE(sameRect(r, row.expected)) << row.label;
    }
}

// The offset is added to both corners without a look at emptiness. Infinite edges absorb a finite
// offset, which is why the canonical empty and the plane stay as they are.
TEST(BoundingRect, Translate) {
    struct Row {
        BoundingRect self;
        float2 offset;
        BoundingRect expected;
        const char* label;
    } rowsTable[] = {
        {rect(0, 0, 1, 1), {2, -1}, rect(2, -1, 3, 0), "finite"},
        {rect(2, 2, 1, 1), {1, 1}, rect(3, 3, 2, 2), "an empty rectangle moves too"},
        {kCanonical, {5, -5}, kCanonical, "the canonical empty stays"},
        {kPlane, {5, -5}, kPlane, "the plane stays"},
        {rect(0, 0, 1, 1), {kNaN, 0}, withNaNx(rect(0, 0, 1, 1)), "NaN offset"},
    };
    for (const Row& row : rowsTable) {
        BoundingRect r = row.self;
        r.translate(row.offset);
        EXPECT_TRUE(sameRect(r, row.expected)) << row.label;
    }
}

// An argument that is part of this rectangle must be read before it changes.
TEST(BoundingRect, ArgumentsAliasingThisRectangle) {
    BoundingRect r = rect(1, 2, 3, 5);
    // If the offset were read again after the minimum had moved, (2, 4) would be added to the
    // maximum and give (5, 9) instead of (4, 7).
    r.translate(r.minimum());
    EXPECT_TRUE(sameRect(r, rect(2, 4, 4, 7)));

    BoundingRect e = rect(1, 1, 3, 3);
    // Each edge is subtracted from itself, which leaves the single point at the origin; that is
    // still not empty.
    e.erode(e);
    EXPECT_TRUE(sameRect(e, rect(0, 0, 0, 0)));
    BoundingRect empty = rect(2, 2, 1, 1);
    empty.erode(empty);
    EXPECT_TRUE(sameRect(empty, kPlane)) << "becomes the plane, then loses the old corners";

    BoundingRect i = rect(0, 0, 4, 4);
    // Including or intersecting with itself must change nothing.
    i.include(i);
    i.intersect(i);
    EXPECT_TRUE(sameRect(i, rect(0, 0, 4, 4)));
    i.include(i.maximum());
    EXPECT_TRUE(sameRect(i, rect(0, 0, 4, 4)));
    // A rectangle covers itself entirely, so the edges swap over and the result is empty with
    // coordinates, as when a larger argument covers everything.
    i.subtract(i);
    EXPECT_TRUE(sameRect(i, rect(4, 4, 0, 0)));
    BoundingRect d = rect(0, 0, 1, 2);
    // Adding the coordinates to themselves doubles them; an edge updated too early would not
    // disturb the others.
    d.dilate(d);
    EXPECT_TRUE(sameRect(d, rect(0, 0, 2, 4)));
}

// Both calls replace all coordinates whatever was there before, including those of an empty
// rectangle.
TEST(BoundingRect, MakeNowhereAndEverywhere) {
    BoundingRect r = rect(2, 2, 1, 1);
    r.makeEverywhere();
    EXPECT_TRUE(sameRect(r, kPlane));
    r.makeNowhere();
    EXPECT_TRUE(sameRect(r, kCanonical));
}

// Equality compares coordinates, not the sets of points: two empty rectangles with different
// coordinates are unequal although neither contains a point. Code that wants to know whether a
// rectangle is empty must ask isEmpty() and not compare with the canonical one.
TEST(BoundingRect, Equality) {
    const BoundingRect nanRect = withNaNx(rect(0, 0, 1, 1));
    struct Row {
        BoundingRect a, b;
        bool equal;
        const char* label;
    } rowsTable[] = {
        {BoundingRect(float2(0, 1), float2(2, 3)), BoundingRect(float2(2, 1), float2(0, 3)), true,
         "same corners in another order"},
        {rect(0, 0, 1, 1), rect(0, 0, 1, 2), false, "one coordinate differs"},
        {rect(-0.0f, 0, 1, 1), rect(0, 0, 1, 1), true, "signed zeros are equal"},
        {kCanonical, BoundingRect(), true, "canonical empties"},
        {rect(2, 2, 1, 1), rect(3, 3, 1, 1), false, "empty rectangles with other coordinates"},
        {rect(2, 2, 1, 1), kCanonical, false, "an empty rectangle is not the canonical one"},
        {nanRect, nanRect, false, "NaN makes a rectangle unequal to itself"},
    };
    for (const Row& row : rowsTable) {
        EXPECT_EQ(row.a == row.b, row.equal) << row.label;
        // With NaN both checks still have to agree: == is false and != is true.
        EXPECT_EQ(row.a != row.b, !row.equal) << row.label;
    }
}

TEST(BoundingRect, CloneIsAnIndependentCopy) {
    const BoundingRect r = rect(2, 2, 1, 1);
    // The caller owns what clone() returns, so it goes straight into a unique_ptr. The static type
    // is still BoundingRect, so no cast is needed.
    std::unique_ptr<BoundingRect> c(r.clone());
    EXPECT_TRUE(sameRect(*c, r));
    // Changing the copy must not reach back into the source.
    c->makeEverywhere();
    EXPECT_TRUE(sameRect(r, rect(2, 2, 1, 1)));
    // Ownership moves to a pointer to the base class, so the object is destroyed through that
    // base, which requires a virtual destructor there.
    std::unique_ptr<BoundingRegionBase> base(c.release());
    EXPECT_EQ(base->representation(), BoundingRegionBase::eRectangle);
}

// ---------------------------------------------------------------- other region classes

TEST(BoundingRect, IncludeTakesTheHullOfOtherRegions) {
    // The hull of this region spans (0, 0) to (4, 2), as the expected results below show. The
    // region counts the calls made to it, so the tests can check the path taken as well as the
    // result.
    HullRegion tri = triangle();
    BoundingRect r = rect(5, 5, 6, 6);
    r.include(tri);
    EXPECT_TRUE(sameRect(r, rect(0, 0, 6, 6)));
    // The hull is fetched once and reused, not requested per point or per axis.
    EXPECT_EQ(tri.hullCalls, 1);

    // A new region starts with fresh counters.
    HullRegion tri2 = triangle();
    BoundingRect empty = rect(2, 2, 1, 1);
    empty.include(tri2);
    EXPECT_TRUE(sameRect(empty, rect(0, 0, 4, 2))) << "an empty this becomes the hull rectangle";
    EXPECT_EQ(tri2.emptyCalls, 0) << "without asking the region whether it is empty";

    // A region without hull points, and so an empty one.
    HullRegion none({});
    BoundingRect box = rect(0, 0, 1, 1);
    box.include(none);
    EXPECT_TRUE(sameRect(box, rect(0, 0, 1, 1)));
    EXPECT_EQ(none.hullCalls, 0) << "an empty region is recognised before taking its hull";

    // With an empty this the region's emptiness is not considered, so the hull without points is
    // taken and the old coordinates 2 and 1 give way to the canonical empty.
    BoundingRect emptyWithCoordinates = rect(2, 2, 1, 1);
    emptyWithCoordinates.include(none);
    EXPECT_TRUE(sameRect(emptyWithCoordinates, kCanonical));

    // The hull points are gathered with the same rule for NaN as in the two-corner constructor: y
    // runs from 1 to 2, x receives no value.
    HullRegion nanHull({float2(kNaN, 1), float2(kNaN, 2)});
    BoundingRect fromNaN;
    fromNaN.include(nanHull);
    EXPECT_TRUE(sameRect(fromNaN, rect(kInf, 1, -kInf, 2))) << "all-NaN x leaves x empty";
}

// For a region that is not a rectangle, contains tests its hull points and intersect uses the
// rectangle around them.
TEST(BoundingRect, ContainsAndIntersectTakeTheHullOfOtherRegions) {
    const HullRegion tri = triangle();
    EXPECT_TRUE(rect(0, 0, 4, 2).contains(tri));
    // The hull reaches x = 4, beyond the edge at 3.
    EXPECT_FALSE(rect(0, 0, 3, 2).contains(tri));
    EXPECT_FALSE(rect(0, 0, 4, 2).contains(HullRegion({float2(1, 1), float2(kNaN, 1)})));
    // Without points no test can fail, so even an empty rectangle contains the region. The
    // canonical empty passed as a rectangle is not contained here, since it is judged by its
    // infinite corners.
    EXPECT_TRUE(kCanonical.contains(HullRegion({}))) << "no hull points: contained everywhere";
    // One hull for each of the two calls that received this region.
    EXPECT_EQ(tri.hullCalls, 2);

    HullRegion tri2 = triangle();
    BoundingRect r = rect(1, 1, 5, 5);
    // The hull rectangle (0, 0, 4, 2) cuts (1, 1, 5, 5) down to (1, 1, 4, 2).
    r.intersect(tri2);
    EXPECT_TRUE(sameRect(r, rect(1, 1, 4, 2)));
    EXPECT_EQ(tri2.hullCalls, 1);

    BoundingRect s = rect(1, 1, 5, 5);
    s.intersect(HullRegion({}));
    EXPECT_TRUE(sameRect(s, kCanonical));
}

TEST(BoundingRect, SubtractAndDilateTakeTheHullOfOtherRegions) {
    HullRegion tri = triangle();
    BoundingRect r = rect(0, 0, 4, 4);
    // The triangle is replaced by the rectangle around it: (0, 0, 4, 2) spans the full width and
    // covers the bottom, so the lower half disappears, including parts outside the triangle
    // itself.
    r.subtract(tri);
    EXPECT_TRUE(sameRect(r, rect(0, 2, 4, 4)));
    BoundingRect d = rect(0, 0, 1, 1);
    // The hull's maximum (4, 2) is added to (1, 1), and its minimum at the origin changes nothing.
    d.dilate(tri);
    EXPECT_TRUE(sameRect(d, rect(0, 0, 5, 3)));
    EXPECT_EQ(tri.hullCalls, 2);

    BoundingRect e = rect(0, 0, 1, 1);
    // The x range of this hull is empty while its lower y edge is -inf. The emptiness has to be
    // noticed before the edges are added, or infinities would end up in a result that is not
    // canonical.
    e.dilate(HullRegion({float2(kNaN, -kInf), float2(kNaN, 0)}));
    EXPECT_TRUE(sameRect(e, kCanonical)) << "an empty hull rectangle gives the canonical empty, no NaN";
}

// A class derived from the rectangle must be treated as one by include, contains and intersect,
// which read its coordinates directly, whereas subtract, dilate and transform go through the
// virtual convexHull(). The call counter tells the two paths apart, because for ordinary
// rectangles both often give the same result.
TEST(BoundingRect, DerivedRectanglesCountAsRectangles) {
    TracedRect emptyArg(rect(2, 2, 1, 1));
    BoundingRect r;
    r.include(emptyArg);
    EXPECT_TRUE(sameRect(r, rect(2, 2, 1, 1))) << "copied with its coordinates, as a rectangle is";
    EXPECT_TRUE(rect(0, 0, 4, 4).contains(emptyArg)) << "judged by its corners, as a rectangle is";
    BoundingRect i = rect(0, 0, 4, 4);
    i.intersect(TracedRect(rect(1, 1, 5, 5)));
    EXPECT_TRUE(sameRect(i, rect(1, 1, 4, 4)));
    // Covers the include and the contains above: neither asked for the hull.
    EXPECT_EQ(emptyArg.hullCalls, 0);

    TracedRect arg(rect(-1, -1, 1, 1));
    BoundingRect s = rect(0, 0, 4, 4);
    // The argument lies over a corner only, so nothing is cut off, and the dilation then starts
    // from the full 4 by 4 box and gives (-1, -1, 5, 5).
    s.subtract(arg);
    s.dilate(arg);
    EXPECT_EQ(arg.hullCalls, 2) << "subtract and dilate always ask for the hull";
    EXPECT_TRUE(sameRect(s, rect(-1, -1, 5, 5)));

    TracedRect moving(rect(0, 0, 2, 1));
    // The matrix maps (x, y) to (-y, x), a quarter turn: the corner (2, 1) goes to (-1, 2), and
    // the box around all four images is (-1, 0, 0, 2).
    moving.transform(rows(0, -1, 1, 0));
    EXPECT_EQ(moving.hullCalls, 1) << "transform maps the corners of the virtual hull";
    EXPECT_TRUE(sameRect(moving, rect(-1, 0, 0, 2)));
}

TEST(BoundingRect, RegionWrapperArgumentsTakeTheHullPath) {
    // The wrapper holds an empty rectangle with coordinates: as a rectangle it
    // would be copied or judged by its corners; through its hull it has no points.
    BoundingRegion emptyHeld(float2(0, 0), float2(1, 1));
    // Intersecting (0, 0, 1, 1) with (5, 5, 6, 6) leaves (5, 5, 1, 1), which is empty but still
    // has coordinates.
    emptyHeld.intersect(rect(5, 5, 6, 6));
    // These two are assertions because the checks below mean nothing unless the wrapper really
    // holds an empty rectangle.
    ASSERT_EQ(emptyHeld.representation(), BoundingRegionBase::eRectangle);
    ASSERT_TRUE(emptyHeld.isEmpty());

    BoundingRect r;
    r.include(emptyHeld);
    // Treated as a rectangle, the argument would have been copied as (5, 5, 1, 1).
    EXPECT_TRUE(sameRect(r, kCanonical));
    EXPECT_TRUE(rect(0, 0, 4, 4).contains(emptyHeld));
    // The same content taken out of the wrapper is a plain rectangle again and is judged by its
    // corners, of which (5, 5) lies outside the box.
    EXPECT_FALSE(rect(0, 0, 4, 4).contains(emptyHeld.boundingRect()));

    // A default wrapper has no hull points either, so every rectangle contains it.
    EXPECT_TRUE(rect(0, 0, 4, 4).contains(BoundingRegion()));
    EXPECT_TRUE(rect(2, 2, 1, 1).contains(BoundingRegion())) << "even an empty rectangle";
    EXPECT_TRUE(kCanonical.contains(BoundingRegion()));

    BoundingRect i = rect(0, 0, 4, 4);
    // When the wrapped rectangle is not empty, the hull path gives the same result as passing the
    // rectangle directly.
    i.intersect(BoundingRegion(float2(1, 1), float2(5, 5)));
    EXPECT_TRUE(sameRect(i, rect(1, 1, 4, 4)));
    BoundingRect j = rect(0, 0, 4, 4);
    j.include(BoundingRegion(float2(5, 1), float2(6, 2)));
    EXPECT_TRUE(sameRect(j, rect(0, 0, 6, 4)));
}

// The operations that take a rectangle's corners without building its hull
// find none in a rectangle empty on one axis only, as in one empty on both.
TEST(BoundingRect, EmptyOnOneAxisHasNoCorners) {
    // The first two rows matter most: a check of a single axis would pass one of them and miss the
    // other.
    const struct Row {
        BoundingRect empty;
        const char* label;
    } rows[] = {
        {rect(0, 3, 4, 1), "empty on y only"},
        {rect(3, 0, 1, 4), "empty on x only"},
        {rect(2, 2, 1, 1), "empty on both"},
    };
    for (const Row& row : rows) {
        BoundingRect dilated = rect(0, 0, 1, 1);
        // Without the check, adding (0, 3, 4, 1) to the unit square would give (0, 3, 5, 2), which
        // is empty but not canonical.
        dilated.dilate(row.empty);
        EXPECT_TRUE(sameRect(dilated, kCanonical)) << row.label << ": dilate";
        BoundingRect transformed = row.empty;
        // With no corners to map, the result does not depend on the matrix.
        transformed.transform(float2x2());
        EXPECT_TRUE(sameRect(transformed, kCanonical)) << row.label << ": transform";
    }
}
