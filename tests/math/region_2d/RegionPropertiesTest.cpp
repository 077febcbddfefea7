// SPDX-License-Identifier: Apache-2.0
#include "RegionTestSupport.h"

#include <algorithm>
#include <random>

using namespace regions_test;

// Random rectangles with small integer corners, where every operation is
// exact, checked against the algebra the operations promise and against
// integer interval arithmetic. One in eight rectangles is empty with
// coordinates, so the empty cases are drawn too.
namespace {

struct Box {
    int x0, y0, x1, y1; // minimum and maximum, possibly crossed
    BoundingRect toRect() const {
        return rect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
    }
    bool empty() const { return x1 < x0 || y1 < y0; }
};

class Boxes {
public:
    explicit Boxes(unsigned int seed) : rng_(seed) {}
    Box next() {
        Box b{coordinate(), coordinate(), coordinate(), coordinate()};
        if (b.x1 < b.x0) std::swap(b.x0, b.x1);
        if (b.y1 < b.y0) std::swap(b.y0, b.y1);
        if (oneIn8_(rng_) == 0) std::swap(b.x0, b.x1); // empty with coordinates, unless degenerate
        return b;
    }

private:
    int coordinate() { return coordinate_(rng_); }
    std::mt19937 rng_;
    std::uniform_int_distribution<int> coordinate_{-8, 8};
    std::uniform_int_distribution<int> oneIn8_{0, 7};
};

constexpr int kCases = 20000;
constexpr int kSubtractCases = 6000; // each samples 37 x 37 points

} // namespace

TEST(RegionProperties, IntersectionLiesInBothOperands) {
    Boxes boxes(1u);
    for (int n = 0; n < kCases; ++n) {
        const Box a = boxes.next(), b = boxes.next();
        BoundingRect i = a.toRect();
        i.intersect(b.toRect());
        if (a.empty() || b.empty()) {
            ASSERT_TRUE(i.isEmpty()) << "case " << n;
            continue;
        }
        const Box expected{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
        ASSERT_TRUE(sameRect(i, expected.toRect())) << "case " << n;
        if (!i.isEmpty()) {
            ASSERT_TRUE(a.toRect().contains(i) && b.toRect().contains(i)) << "case " << n;
        }
        BoundingRect j = b.toRect();
        j.intersect(a.toRect());
        ASSERT_TRUE(sameRect(i, j)) << "case " << n << ": not symmetric";
    }
}

TEST(RegionProperties, IncludeContainsBoth) {
    Boxes boxes(2u);
    for (int n = 0; n < kCases; ++n) {
        const Box a = boxes.next(), b = boxes.next();
        BoundingRect u = a.toRect();
        u.include(b.toRect());
        if (a.empty()) {
            ASSERT_TRUE(sameRect(u, b.toRect())) << "case " << n;
            continue;
        }
        if (b.empty()) {
            ASSERT_TRUE(sameRect(u, a.toRect())) << "case " << n;
            continue;
        }
        const Box expected{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
        ASSERT_TRUE(sameRect(u, expected.toRect())) << "case " << n;
        ASSERT_TRUE(u.contains(a.toRect()) && u.contains(b.toRect())) << "case " << n;
    }
}

TEST(RegionProperties, DilateThenErodeGivesTheOriginal) {
    Boxes boxes(3u);
    for (int n = 0; n < kCases; ++n) {
        const Box a = boxes.next(), b = boxes.next();
        if (b.empty()) continue; // dilating by an empty region forgets the rectangle
        BoundingRect r = a.toRect();
        r.dilate(b.toRect());
        r.erode(b.toRect());
        ASSERT_TRUE(sameRect(r, a.toRect())) << "case " << n;
        BoundingRect s = a.toRect();
        const float2 margin(static_cast<float>(b.x1 - b.x0), static_cast<float>(b.y1 - b.y0));
        s.outset(margin);
        s.inset(margin);
        ASSERT_TRUE(sameRect(s, a.toRect())) << "case " << n;
    }
}

// What subtract leaves lies in the rectangle and keeps every point of it
// that the cut-out region does not cover; sampled on the half-integer grid.
TEST(RegionProperties, SubtractKeepsExactlyWhatIsNotCut) {
    Boxes boxes(4u);
    for (int n = 0; n < kSubtractCases; ++n) {
        const Box a = boxes.next(), b = boxes.next();
        if (a.empty()) continue;
        const BoundingRect ra = a.toRect(), rb = b.toRect();
        BoundingRect d = ra;
        d.subtract(rb);
        for (int i = -18; i <= 18; ++i) {
            for (int j = -18; j <= 18; ++j) {
                const float2 p(i * 0.5f, j * 0.5f);
                if (d.contains(p)) {
                    ASSERT_TRUE(ra.contains(p)) << "case " << n << " grows at " << p;
                }
                if (ra.contains(p) && !rb.contains(p)) {
                    ASSERT_TRUE(d.contains(p)) << "case " << n << " loses " << p;
                }
            }
        }
    }
}

TEST(RegionProperties, IdentityTransformChangesNothing) {
    Boxes boxes(5u);
    const float2x2 identity;
    for (int n = 0; n < kCases; ++n) {
        const Box a = boxes.next();
        BoundingRect r = a.toRect();
        r.transform(identity);
        ASSERT_TRUE(sameRect(r, a.empty() ? BoundingRect() : a.toRect())) << "case " << n;
    }
}
