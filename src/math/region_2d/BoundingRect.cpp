// SPDX-License-Identifier: Apache-2.0
#include <tev_core/math/region_2d/BoundingRect.h>

#include <cmath>
#include <sstream>
#include <typeinfo>

namespace TEV {

namespace {

// The corner hull of a rectangle without the vector: the four corners in
// hull order, or none when the rectangle is empty.
unsigned int cornerHull(const BoundingRect& r, float2 (&corners)[4]) noexcept {
    // Not empty means neither maximum below its minimum; NaN passes.
    if (r.maximum().x < r.minimum().x || r.maximum().y < r.minimum().y) return 0;
    corners[0] = float2(r.minimum().x, r.minimum().y);
    corners[1] = float2(r.maximum().x, r.minimum().y);
    corners[2] = float2(r.maximum().x, r.maximum().y);
    corners[3] = float2(r.minimum().x, r.maximum().y);
    return 4;
}

// A region whose virtual hull is the rectangle's own, so that the hull may
// be taken without asking for it. A derived class may override convexHull
// or isEmpty and is asked like any other region.
bool isPlainRect(const BoundingRegionBase& region) noexcept { return typeid(region) == typeid(BoundingRect); }

// The run-time type test of include, contains and intersect: the argument as
// a rectangle when it is a BoundingRect or derives from one, else null. The
// exact-type comparison answers the common case without walking the class
// hierarchy, and is small enough to be inlined; dynamic_cast settles the rest.
const BoundingRect* derivedRect(const BoundingRegionBase& region) noexcept {
    return dynamic_cast<const BoundingRect*>(&region);
}

inline const BoundingRect* asRect(const BoundingRegionBase& region) noexcept {
    return isPlainRect(region) ? static_cast<const BoundingRect*>(&region) : derivedRect(region);
}

// One coordinate of matrix * p where plain arithmetic gave a NaN: a NaN
// product (0 or NaN times infinity, NaN times anything) counts as 0, and a
// sum of opposite infinities goes to the term whose matrix element has the
// strictly larger magnitude, the p.y term on a tie.
float nanSafeCoordinate(const float2x2& m, unsigned int row, const float2& p) noexcept {
    float t0 = m(row, 0) * p.x;
    float t1 = m(row, 1) * p.y;
    if (t0 != t0) t0 = 0.0f;
    if (t1 != t1) t1 = 0.0f;
    const float s = t0 + t1;
    if (s != s) return std::fabs(m(row, 1)) < std::fabs(m(row, 0)) ? t0 : t1;
    return s;
}

} // namespace

// The class's private helpers: internal to the library, unlike the class.
struct detail::BoundingRectAccess {
    // The non-virtual body of include(const float2&), for the class's own use.
    static void extend(BoundingRect& r, const float2& point) noexcept {
        r.minimum_.min(point);
        r.maximum_.max(point);
    }

    // The rectangle around the points, from the canonical empty one.
    static BoundingRect rectFromHull(const std::vector<float2>& points) noexcept {
        BoundingRect r;
        for (const float2& p : points)
            extend(r, p);
        return r;
    }

    // rectFromHull(region.convexHull()), without the vector when region is
    // exactly a BoundingRect, whose hull is known.
    static BoundingRect hullRect(const BoundingRegionBase& region) {
        if (isPlainRect(region)) {
            float2 corners[4];
            const unsigned int n = cornerHull(static_cast<const BoundingRect&>(region), corners);
            BoundingRect r;
            for (unsigned int i = 0; i < n; ++i)
                extend(r, corners[i]);
            return r;
        }
        return rectFromHull(region.convexHull());
    }

    static bool ContainsNaN(float2 point) noexcept { return point.x != point.x || point.y != point.y; }
};

namespace {
using Access = detail::BoundingRectAccess;
} // namespace

BoundingRect::~BoundingRect() = default;

BoundingRect* BoundingRect::clone() const { return new BoundingRect(*this); }

bool BoundingRect::isEmpty() const {
    // A NaN makes both comparisons false: such a rectangle is not empty.
    return maximum_.x < minimum_.x || maximum_.y < minimum_.y;
}

void BoundingRect::makeNowhere() { *this = BoundingRect(); }

void BoundingRect::makeEverywhere() { *this = infinitePlane(); }

void BoundingRect::include(const BoundingRegionBase& region) {
    if (const BoundingRect* r = asRect(region)) {
        if (isEmpty()) {
            // Copied whatever it holds, an empty r with its coordinates.
            minimum_ = r->minimum_;
            maximum_ = r->maximum_;
        } else if (!r->isEmpty()) {
            minimum_.min(r->minimum_);
            maximum_.max(r->maximum_);
        }
        return;
    }
    if (isEmpty()) {
        *this = Access::rectFromHull(region.convexHull());
    } else if (!region.isEmpty()) {
        for (const float2& p : region.convexHull())
            include(p);
    }
}

void BoundingRect::include(const float2& point) { Access::extend(*this, point); }

bool BoundingRect::contains(const BoundingRegionBase& region) const {
    if (const BoundingRect* r = asRect(region)) {
        // r's emptiness is not consulted: the canonical empty rectangle fits
        // only where every direction reaches infinity.
        return contains(r->minimum_) && contains(r->maximum_);
    }
    for (const float2& p : region.convexHull()) {
        if (!contains(p)) return false;
    }
    return true;
}

bool BoundingRect::contains(const float2& point) const {
    return minimum_.x <= point.x && point.x <= maximum_.x && minimum_.y <= point.y && point.y <= maximum_.y;
}

void BoundingRect::intersect(const BoundingRegionBase& region) {
    if (region.isEmpty()) {
        makeNowhere();
        return;
    }
    if (isEmpty()) return;
    const BoundingRect* r = asRect(region);
    BoundingRect hull;
    if (r == nullptr) {
        hull = Access::rectFromHull(region.convexHull());
        r = &hull;
    }
    // r may be this rectangle; each corner reads only its own kind.
    maximum_.min(r->maximum_);
    minimum_.max(r->minimum_);
}

/*
 * The difference of two rectangles is a rectangle only when the cut reaches
 * right across: r must span this rectangle's x range to cut along y, and its
 * y range to cut along x. Along an axis, r covering the low edge moves the
 * minimum up to r's far edge, and covering the high edge moves the maximum
 * down to r's near edge; the x cut tests the y range as the y cut left it,
 * so an r covering everything empties the rectangle on both axes. The edge
 * tests are half open (a touching r cuts nothing), and any NaN makes a test
 * false and leaves that edge alone.
 */
void BoundingRect::subtract(const BoundingRegionBase& region) {
    const BoundingRect r = Access::hullRect(region);
    if (r.BoundingRect::isEmpty()) return;
    if (r.minimum_.x <= minimum_.x && maximum_.x <= r.maximum_.x) {
        if (r.minimum_.y <= minimum_.y && minimum_.y < r.maximum_.y) minimum_.y = r.maximum_.y;
        if (r.minimum_.y < maximum_.y && maximum_.y <= r.maximum_.y) maximum_.y = r.minimum_.y;
    }
    if (r.minimum_.y <= minimum_.y && maximum_.y <= r.maximum_.y) {
        if (r.minimum_.x <= minimum_.x && minimum_.x < r.maximum_.x) minimum_.x = r.maximum_.x;
        if (r.minimum_.x < maximum_.x && maximum_.x <= r.maximum_.x) maximum_.x = r.minimum_.x;
    }
}

void BoundingRect::dilate(const BoundingRegionBase& region) {
    const BoundingRect r = Access::hullRect(region);
    if (r.BoundingRect::isEmpty()) {
        // Adding r's corners would be a no-op on finite ones, but an empty
        // hull rectangle may keep an infinity on its other axis, and
        // +infinity + -infinity would leave a NaN in the empty result.
        *this = BoundingRect();
        return;
    }
    minimum_ += r.minimum_;
    maximum_ += r.maximum_;
}

void BoundingRect::erode(const BoundingRect& rect) {
    const bool empty = rect.isEmpty();
    const BoundingRect r = rect; // rect may be this rectangle
    if (empty) *this = infinitePlane();
    minimum_ -= r.minimum_;
    maximum_ -= r.maximum_;
}

/*
 * The image of a rectangle is the rectangle around the images of its
 * corners. The plain pass maps them with the ordinary product. Infinite
 * coordinates can make that product NaN (zero times infinity, or opposite
 * infinities in one sum); only then are the corners mapped again with
 * nanSafeCoordinate, so finite rectangles pay for one pass. The rectangle is
 * overwritten only at the end. An empty rectangle has no corners and becomes
 * the canonical empty one.
 */
void BoundingRect::transform(const float2x2& matrix) {
    float2 local[4];
    std::vector<float2> hull;
    const float2* corners = local;
    std::size_t count = 0;
    if (isPlainRect(*this)) {
        count = cornerHull(*this, local);
    } else {
        hull = convexHull();
        corners = hull.data();
        count = hull.size();
    }

    BoundingRect t;
    bool sawNaN = false;
    for (std::size_t i = 0; i < count; ++i) {
        const float2 q = matrix * corners[i];
        sawNaN = sawNaN || Access::ContainsNaN(q);
        Access::extend(t, q);
    }
    if (sawNaN) {
        t = BoundingRect();
        for (std::size_t i = 0; i < count; ++i) {
            Access::extend(
                t, float2(nanSafeCoordinate(matrix, 0, corners[i]), nanSafeCoordinate(matrix, 1, corners[i])));
        }
    }
    minimum_ = t.minimum_;
    maximum_ = t.maximum_;
}

void BoundingRect::translate(const float2& offset) {
    const float2 d = offset; // offset may be one of the corners
    minimum_ += d;
    maximum_ += d;
}

std::vector<float2> BoundingRect::convexHull() const {
    if (isEmpty()) return {};
    return {float2(minimum_.x, minimum_.y), float2(maximum_.x, minimum_.y), float2(maximum_.x, maximum_.y),
            float2(minimum_.x, maximum_.y)};
}

BoundingRect BoundingRect::boundingRect() const { return *this; }

BoundingRegionBase::teRepresentation BoundingRect::representation() const { return eRectangle; }

std::string BoundingRect::toString() const {
    std::ostringstream os;
    if (isEmpty()) {
        os << "Empty";
    } else {
        os << minimum_.x << ", " << minimum_.y << "   " << maximum_.x << ", " << maximum_.y << "   ";
    }
    return os.str();
}

} // namespace TEV
