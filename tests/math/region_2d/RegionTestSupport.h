// SPDX-License-Identifier: Apache-2.0
#pragma once

// Shared by the region tests: exact comparisons, rectangles with chosen
// corners, and two test-only region classes that record how a rectangle
// treats them.

#include <tev_core.h>
#include "support/Bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace regions_test {

using namespace TEV;

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The same float to the bit, except that any NaN matches any NaN.
using support::sameBitsOrNaN;

inline std::string describe(const float2& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

inline std::string describe(const BoundingRect& r) {
    return "min " + describe(r.minimum()) + " max " + describe(r.maximum());
}

// Corners equal to the bit (NaN matching NaN), empty or not.
inline ::testing::AssertionResult sameRect(const BoundingRect& actual, const BoundingRect& expected) {
    const bool same = sameBitsOrNaN(actual.minimum().x, expected.minimum().x) &&
                      sameBitsOrNaN(actual.minimum().y, expected.minimum().y) &&
                      sameBitsOrNaN(actual.maximum().x, expected.maximum().x) &&
                      sameBitsOrNaN(actual.maximum().y, expected.maximum().y);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << describe(actual) << ", expected " << describe(expected);
}

// A rectangle with exactly these corners, also where the minimum passes the
// maximum (which the two-corner constructor would sort). Built as the overlap
// of two quarter planes, so it stays exact with infinite corners too.
inline BoundingRect rect(float minX, float minY, float maxX, float maxY) {
    BoundingRect r(float2(minX, minY), float2(kInf, kInf));
    r.intersect(BoundingRect(float2(-kInf, -kInf), float2(maxX, maxY)));
    if (!sameRect(r, r) || !sameBitsOrNaN(r.minimum().x, minX) || !sameBitsOrNaN(r.minimum().y, minY) ||
        !sameBitsOrNaN(r.maximum().x, maxX) || !sameBitsOrNaN(r.maximum().y, maxY)) {
        throw std::logic_error("rect(): could not build " + describe(r));
    }
    return r;
}

inline float2x2 rows(float a, float b, float c, float d) {
    float2x2 m;
    m(0, 0) = a;
    m(0, 1) = b;
    m(1, 0) = c;
    m(1, 1) = d;
    return m;
}

// A region of another class: its convex hull is whatever points it is given
// (a triangle, say). It counts how often a rectangle asks for its hull and
// its emptiness; every other operation is out of bounds for these tests.
class HullRegion : public BoundingRegionBase {
public:
    explicit HullRegion(std::vector<float2> hull) : hull_(std::move(hull)) {}

    mutable int hullCalls = 0;
    mutable int emptyCalls = 0;
    std::vector<BoundingRect> dilatedBy, erodedBy;

    HullRegion* clone() const override { return new HullRegion(*this); }
    bool isEmpty() const override {
        ++emptyCalls;
        return hull_.empty();
    }
    std::vector<float2> convexHull() const override {
        ++hullCalls;
        return hull_;
    }
    std::string toString() const override { return "hull of " + std::to_string(hull_.size()); }

    void makeNowhere() override { hull_.clear(); }
    void makeEverywhere() override { unused(); }
    void include(const BoundingRegionBase&) override { unused(); }
    void include(const float2&) override { unused(); }
    bool contains(const BoundingRegionBase&) const override { return unused(); }
    bool contains(const float2&) const override { return unused(); }
    void intersect(const BoundingRegionBase&) override { unused(); }
    void subtract(const BoundingRegionBase&) override { unused(); }
    // Record what outset and inset pass on.
    void dilate(const BoundingRegionBase& region) override {
        const auto* r = dynamic_cast<const BoundingRect*>(&region);
        if (r == nullptr) unused();
        dilatedBy.push_back(*r);
    }
    void erode(const BoundingRect& rect) override { erodedBy.push_back(rect); }
    void transform(const float2x2&) override { unused(); }
    void translate(const float2&) override { unused(); }
    BoundingRect boundingRect() const override { return unused(), BoundingRect(); }

    const std::vector<float2>& points() const { return hull_; }

private:
    [[noreturn]] static bool unused() { throw std::logic_error("HullRegion: operation not expected"); }

    std::vector<float2> hull_;
};

// The triangle (0, 0), (4, 0), (0, 2): its hull rectangle is (0, 0) to (4, 2).
inline HullRegion triangle() { return HullRegion({float2(0, 0), float2(4, 0), float2(0, 2)}); }

// A class derived from the rectangle counts as a rectangle for include,
// contains and intersect; subtract and dilate still ask for its hull.
class TracedRect : public BoundingRect {
public:
    explicit TracedRect(const BoundingRect& r) : BoundingRect(r) {}
    mutable int hullCalls = 0;
    std::vector<float2> convexHull() const override {
        ++hullCalls;
        return BoundingRect::convexHull();
    }
};

} // namespace regions_test
