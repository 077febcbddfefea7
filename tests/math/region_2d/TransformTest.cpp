// SPDX-License-Identifier: Apache-2.0
#include "RegionTestSupport.h"

#include <random>

using namespace regions_test;

namespace {

// Checks BoundingRect::transform, which replaces a rectangle by the box around its image under a
// 2x2 matrix. A table fixes exact results for ordinary, empty, infinite and NaN input. Two
// randomized tests follow: finite rectangles are compared bit for bit with a box built from the
// matrix product, and rectangles with infinite edges are checked for properties that must hold
// whatever the matrix. The constants are read and not changed, and each random test seeds its own
// generator, so the tests are independent.
const BoundingRect kCanonical;
const BoundingRect kPlane = BoundingRect::infinitePlane();
const float2x2 kIdentity;
// The arguments of rows go row by row, so this maps (x, y) to (-y, x): the corner (2, 1) goes to
// (-1, 2).
const float2x2 kRotation = rows(0, -1, 1, 0);
const float2x2 kScale = rows(2, 0, 0, 3);
// Maps (x, y) to (x + y, y), so the corner (2, 1) goes to (3, 1).
const float2x2 kShear = rows(1, 1, 0, 1);
const float2x2 kZero = float2x2(0);

bool hasNaN(const BoundingRect& r) {
    return std::isnan(r.minimum().x) || std::isnan(r.minimum().y) || std::isnan(r.maximum().x) ||
           std::isnan(r.maximum().y);
}

// Adding NaN turns both x coordinates into NaN, while adding 0 leaves y usable. The parameter is a
// copy, so the caller's rectangle stays as it was.
BoundingRect withNaNx(BoundingRect r) {
    r.translate(float2(kNaN, 0));
    return r;
}

} // namespace

// The infinite rows depend on rules that plain arithmetic lacks. A zero factor gives 0 even
// against infinity, where IEEE arithmetic gives NaN. When the two terms of a sum are opposite
// infinities, the element of larger magnitude decides: for the corner (inf, inf), the row (2, -1)
// gives +inf and (1, -2) gives -inf. A tie such as (1, -1) goes to the y term and gives -inf.
TEST(BoundingRectTransform, Table) {
    struct Row {
        BoundingRect r;
        float2x2 m;
        BoundingRect expected;
        const char* label;
    } rowsTable[] = {
        {rect(1, 2, 3, 5), kIdentity, rect(1, 2, 3, 5), "identity"},
        {rect(0, 0, 2, 1), kRotation, rect(-1, 0, 0, 2), "quarter turn"},
        {rect(-1, -1, 2, 1), kScale, rect(-2, -3, 4, 3), "scale"},
        {rect(0, 0, 2, 1), kShear, rect(0, 0, 3, 1), "shear widens to the parallelogram's box"},
        {rect(0, 0, 2, 1), rows(-1, 0, 0, -1), rect(-2, -1, 0, 0), "half turn swaps the corners"},
        {rect(1, 1, 1, 1), kRotation, rect(-1, 1, -1, 1), "a point stays a point"},
        {rect(2, 2, 1, 1), kIdentity, kCanonical, "an empty rectangle becomes the canonical empty"},
        {rect(2, 2, 1, 1), kZero, kCanonical, "whatever the matrix"},
        {kCanonical, kRotation, kCanonical, "the canonical empty stays"},
        {rect(-3, -2, 5, 7), kZero, rect(0, 0, 0, 0), "the zero matrix gives the origin"},
        {kPlane, kZero, rect(0, 0, 0, 0), "even for the plane"},
        {kPlane, kRotation, kPlane, "the plane under a rotation"},
        {kPlane, kScale, kPlane, "under a scale"},
        {kPlane, kShear, kPlane, "under a shear"},
        {kPlane, kIdentity, kPlane, "under the identity"},
        {kPlane, rows(0, 0, 0, 1), rect(0, -kInf, 0, kInf), "projection onto the y axis"},
        {rect(0, 0, kInf, 1), kShear, rect(0, 0, kInf, 1), "shear of a half strip"},
        {rect(0, -kInf, kInf, 0), kShear, rect(-kInf, -kInf, kInf, 0), "shear of a quarter plane"},
        {rect(0, 0, 1, 1), rows(kNaN, 0, 0, 1), rect(0, 0, 0, 1), "a NaN element counts as 0"},
        {rect(0, 0, 1, 1), rows(kNaN, kNaN, kNaN, kNaN), rect(0, 0, 0, 0), "all NaN: the origin"},
        {rect(kInf, 0, kInf, kInf), rows(2, -1, 0, 1), rect(kInf, 0, kInf, kInf),
         "opposite infinities: the larger element wins"},
        {rect(kInf, 0, kInf, kInf), rows(1, -1, 0, 1), rect(-kInf, 0, kInf, kInf),
         "on equal elements the y term wins"},
        {rect(kInf, 0, kInf, kInf), rows(1, -2, 0, 1), rect(-kInf, 0, kInf, kInf), "the larger y element wins"},
        {rect(0, 0, 1, 1), rows(kInf, 0, 0, 1), rect(0, 0, kInf, 1), "an infinite element ignores a zero coordinate"},
        {rect(1, 1, 2, 2), rows(kInf, -kInf, 0, 1), rect(-kInf, 1, -kInf, 2),
         "opposite infinite elements: the y term"},
        {withNaNx(rect(0, 0, 1, 1)), kIdentity, rect(0, 0, 0, 1), "a NaN coordinate counts as 0"},
    };
    for (const Row& row : rowsTable) {
        BoundingRect r = row.r;
        r.transform(row.m);
        // Signed zeros count in this comparison. In the half turn, the corner (0, 0) gives x = -1
        // * 0 + 0 * 0, which is -0 + 0 = +0, matching the expected 0.
        EXPECT_TRUE(sameRect(r, row.expected)) << row.label;
    }
}

// Finite rectangles take the plain pass alone, whose corner images are the
// library's matrix-vector product. The reference box is built here from that
// product; rounding each term to float first (as the NaN-safe arithmetic
// does) gives other results often enough to tell the two apart.
TEST(BoundingRectTransform, FiniteRectanglesUseTheMatrixProduct) {
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> element(-3.0f, 3.0f);
    int differsFromTwoRoundings = 0;
    for (int n = 0; n < 20000; ++n) {
        // The two-corner constructor sorts its coordinates, so random corners in any order give a
        // non-empty rectangle.
        const BoundingRect r(float2(coordinate(rng), coordinate(rng)), float2(coordinate(rng), coordinate(rng)));
        const float2x2 m = rows(element(rng), element(rng), element(rng), element(rng));
        // Starting from the inverted infinite range lets the first corner image set both bounds.
        float2 lo(kInf), hi(-kInf);
        for (const float2& p : r.convexHull()) {
            const float2 q = m * p;
            lo.min(q);
            hi.max(q);
            // Float operands round each product before the sum. The difference from the library's
            // q.x is counted for the check after the loop.
            const float twoRoundings = m(0, 0) * p.x + m(0, 1) * p.y;
            differsFromTwoRoundings += !sameBitsOrNaN(twoRoundings, q.x);
        }
        BoundingRect t = r;
        t.transform(m);
        ASSERT_TRUE(sameRect(t, rect(lo.x, lo.y, hi.x, hi.y))) << "case " << n << ", " << describe(r);
    }
    // If the two ways of rounding had agreed on every corner, the bit comparison above could not
    // tell which one transform used.
    EXPECT_GT(differsFromTwoRoundings, 0);
}

// Rectangles reaching infinity, under matrices with zeros, NaNs, infinities
// and huge elements: no coordinate of the image is ever NaN, a non-empty
// rectangle stays non-empty, and for small integer matrices (exact products)
// the image holds the image of every sampled finite point of the rectangle.
TEST(BoundingRectTransform, InfiniteRectanglesNeverGiveNaN) {
    const float edges[] = {-kInf, -3, -1, 0, 2, 3, kInf};
    // The finite extremes matter as well: -3e38 * 2 = -6e38 is beyond the float range and becomes
    // -infinity, so an infinite coordinate can arise from finite input.
    const float elements[] = {0, -0.0f, 1, -1, 2, -3, kNaN, kInf, -kInf, 1e30f, -3e38f};
    std::mt19937 rng(77u);
    // Both bounds are inclusive and must follow the array sizes, 7 edges and 11 elements. An entry
    // added to an array is not drawn until its bound is raised.
    std::uniform_int_distribution<int> pickEdge(0, 6), pickElement(0, 10);
    int nanSafeCases = 0;
    for (int n = 0; n < 30000; ++n) {
        // Equal picks give a rectangle without width or height, possibly lying at infinity, which
        // still counts as non-empty.
        const BoundingRect r(float2(edges[pickEdge(rng)], edges[pickEdge(rng)]),
                             float2(edges[pickEdge(rng)], edges[pickEdge(rng)]));
        const float2x2 m = rows(elements[pickElement(rng)], elements[pickElement(rng)], elements[pickElement(rng)],
                                elements[pickElement(rng)]);
        BoundingRect t = r;
        t.transform(m);
        // Checked before emptiness, because ordered comparisons with NaN are false and would make
        // that answer meaningless.
        ASSERT_FALSE(hasNaN(t)) << "case " << n << ": " << describe(r) << " under " << m;
        ASSERT_FALSE(t.isEmpty()) << "case " << n << ": " << describe(r) << " under " << m;

        bool plain = true;
        for (const float2& p : r.convexHull()) {
            const float2 q = m * p;
            // A case stops being plain as soon as one corner's ordinary product has a NaN, as 0 *
            // inf does.
            plain = plain && !std::isnan(q.x) && !std::isnan(q.y);
        }
        nanSafeCases += !plain;

        bool smallIntegers = true;
        for (float e : m)
            smallIntegers = smallIntegers && std::isfinite(e) && std::fabs(e) <= 3;
        // NaN, the infinities and the two huge values drop out here. The elements left are at most
        // 3 in size, so a sampled image is at most 4 * 3 + 4 * 3 = 24 and exact in float.
        if (!smallIntegers) continue;
        // The grid from -4 to 4 reaches one unit past the finite edges, -3 to 3, so rectangles
        // open to infinity are also sampled beyond them.
        for (int x = -4; x <= 4; ++x) {
            for (int y = -4; y <= 4; ++y) {
                const float2 p(static_cast<float>(x), static_cast<float>(y));
                if (!r.contains(p)) continue;
                ASSERT_TRUE(t.contains(m * p))
                    << "case " << n << ": " << describe(r) << " under " << m << " loses " << p;
            }
        }
    }
    // Guards the test itself: more than 1000 of the 30000 draws must need the NaN-safe arithmetic,
    // or changed edges or elements could leave it almost untested.
    EXPECT_GT(nanSafeCases, 1000);
}
