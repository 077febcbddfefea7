// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// The axis-aligned rectangle region and its comparison.

#include <tev_core/math/region_2d/BoundingRegionBase.h>

#include <limits>

namespace TEV {

/// \addtogroup regions
/// @{

namespace detail {
struct BoundingRectAccess;
}

/// A closed axis-aligned rectangle that may be empty or reach infinity.
/// Emptiness is the minimum passing the maximum on an axis; the corners are
/// otherwise unconstrained, so an empty rectangle keeps the coordinates that
/// made it empty. The canonical empty rectangle runs from +infinity to
/// -infinity, so that including a point in it gives exactly that point.
/// Comparisons are written so that a NaN coordinate makes them false.
class TEV_API BoundingRect : public BoundingRegionBase {
public:
    /// The canonical empty rectangle.
    BoundingRect() noexcept
        : minimum_(std::numeric_limits<float>::infinity()), maximum_(-std::numeric_limits<float>::infinity()) {}
    /// The smallest rectangle holding a and b, which may be any two opposite
    /// corners. A NaN component is ignored on its axis; NaN in both points
    /// leaves that axis empty.
    BoundingRect(const float2& a, const float2& b) noexcept : BoundingRect() {
        minimum_.min(a);
        maximum_.max(a);
        minimum_.min(b);
        maximum_.max(b);
    }
    /// Copies both corners as they are, an empty rectangle's coordinates too.
    BoundingRect(const BoundingRect&) = default;
    /// Copies both corners as they are, an empty rectangle's coordinates too.
    BoundingRect& operator=(const BoundingRect&) = default;

    ~BoundingRect() override;

    /// The whole plane, from (-infinity, -infinity) to (+infinity, +infinity).
    static BoundingRect infinitePlane() noexcept {
        const float inf = std::numeric_limits<float>::infinity();
        return BoundingRect(float2(-inf, -inf), float2(inf, inf));
    }

    /// The minimum corner as stored; emptiness is not consulted, so the
    /// canonical empty rectangle gives (+infinity, +infinity).
    const float2& minimum() const noexcept { return minimum_; }
    /// The maximum corner as stored; emptiness is not consulted, so the
    /// canonical empty rectangle gives (-infinity, -infinity).
    const float2& maximum() const noexcept { return maximum_; }

    /// maximum.x - minimum.x, unchecked: negative for an empty rectangle
    /// (-infinity for the canonical one), +infinity for the whole plane.
    float width() const noexcept { return maximum_.x - minimum_.x; }
    /// maximum.y - minimum.y, unchecked: negative for an empty rectangle
    /// (-infinity for the canonical one), +infinity for the whole plane.
    float height() const noexcept { return maximum_.y - minimum_.y; }
    /// Width times height where both are strictly positive, else 0 (so also
    /// for a NaN coordinate). A degenerate rectangle (a line or a point) has
    /// area 0; the whole plane has area +infinity.
    float area() const noexcept {
        if (minimum_.x < maximum_.x && minimum_.y < maximum_.y) {
            // Height and width each rounded to float, as they are everywhere
            // but in x87 registers.
            return detail::roundedFloat(maximum_.y - minimum_.y) * detail::roundedFloat(maximum_.x - minimum_.x);
        }
        return 0.0f;
    }

    /// A heap copy of this rectangle, owned by the caller.
    BoundingRect* clone() const override;
    /// True when the maximum is below the minimum on either axis. A NaN
    /// coordinate fails both comparisons, so such a rectangle is not empty.
    bool isEmpty() const override;
    /// Becomes the canonical empty rectangle.
    void makeNowhere() override;
    /// Becomes infinitePlane().
    void makeEverywhere() override;
    /// The rectangle around both. Another rectangle (or a class derived from
    /// it) is used directly; any other region through its convex hull. An
    /// empty rectangle becomes a copy of a rectangle argument, coordinates
    /// and all; an empty argument leaves a non-empty rectangle as it is.
    void include(const BoundingRegionBase& region) override;
    /// Component-wise min and max with point; a NaN component changes
    /// nothing on its axis. Emptiness is not consulted.
    void include(const float2& point) override;
    /// For a rectangle argument, whether both its corners lie inside, empty or
    /// not; for any other region, whether every hull point does (so a region
    /// with no hull points is contained everywhere).
    bool contains(const BoundingRegionBase& region) const override;
    /// True when point lies inside or on an edge; a NaN anywhere gives false.
    bool contains(const float2& point) const override;
    /// The overlap; rectangles apart on an axis leave an empty rectangle that
    /// keeps its coordinates. An empty argument gives the canonical empty
    /// rectangle; an empty rectangle stays as it is. Any other region is
    /// intersected through the rectangle around its convex hull.
    void intersect(const BoundingRegionBase& region) override;
    /// Cuts the rectangle around region out of this one only where what is
    /// left is still a rectangle; otherwise nothing changes. A region that is
    /// empty or only touches an edge cuts nothing, and a NaN leaves its edge
    /// alone; one that covers the whole rectangle empties it on both axes.
    void subtract(const BoundingRegionBase& region) override;
    /// Adds the corners of the rectangle around region; an empty region gives
    /// the canonical empty rectangle. This rectangle's emptiness is not consulted.
    void dilate(const BoundingRegionBase& region) override;
    /// Subtracts the corners of rect; an empty rect gives the whole plane.
    /// This rectangle's emptiness is not consulted.
    void erode(const BoundingRect& rect) override;
    /// The rectangle around the images of the four corners. Zero and NaN
    /// matrix elements ignore infinite coordinates, and opposite infinities
    /// resolve to the term with the larger matrix element, so no coordinate
    /// of the result is NaN. An empty rectangle becomes the canonical one.
    void transform(const float2x2& matrix) override;
    /// Adds offset to both corners; emptiness is not consulted.
    void translate(const float2& offset) override;
    /// The four corners (min.x, min.y), (max.x, min.y), (max.x, max.y),
    /// (min.x, max.y), or none when empty.
    std::vector<float2> convexHull() const override;
    /// A copy of this rectangle, empty or not, coordinates and all.
    BoundingRect boundingRect() const override;
    /// eRectangle.
    teRepresentation representation() const override;
    /// "Empty", or "min.x, min.y   max.x, max.y   " in default formatting.
    std::string toString() const override;

private:
    // The library's helpers of the class, kept out of the exported class.
    friend struct detail::BoundingRectAccess;

    float2 minimum_;
    float2 maximum_;
};

/// Both corners equal, component by component: a NaN coordinate makes a
/// rectangle unequal even to itself, and emptiness is not consulted, so two
/// empty rectangles with different coordinates are unequal.
inline bool operator==(const BoundingRect& a, const BoundingRect& b) noexcept {
    return a.minimum() == b.minimum() && a.maximum() == b.maximum();
}
/// The negation of ==: true for a rectangle with a NaN coordinate, even
/// against itself.
inline bool operator!=(const BoundingRect& a, const BoundingRect& b) noexcept { return !(a == b); }

/// @}

} // namespace TEV
