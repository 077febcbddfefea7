// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// The interface of every region of the plane, and its text output.

#include <tev_core/Export.h>
#include <tev_core/math/Matrices.h>
#include <tev_core/math/Vectors.h>

#include <ostream>
#include <string>
#include <vector>

namespace TEV {

/// \addtogroup regions
/// @{

class BoundingRect;

/// A region of the plane: a set of points with float coordinates. Operations
/// that combine two regions accept any class through this interface. The base
/// implements outset, inset and representation; everything else is up to the
/// region class.
class TEV_API BoundingRegionBase {
public:
    /// How a region is held; a host may use it to pick a faster path.
    /// eRectangle: an axis-aligned rectangle, as a BoundingRect answers;
    /// eGeneral: anything else, and the answer of a class that does not say.
    enum teRepresentation { eRectangle = 0, eGeneral = 1 };

    /// The base holds no state.
    BoundingRegionBase() = default;
    /// The base holds no state; copying is up to the region class.
    BoundingRegionBase(const BoundingRegionBase&) = default;
    /// The base holds no state; assignment is up to the region class.
    BoundingRegionBase& operator=(const BoundingRegionBase&) = default;

    // The declaration order below is the order of the virtual table; region
    // classes keep it, so do not reorder.
    virtual ~BoundingRegionBase();

    /// A new heap copy, owned by the caller and deleted through this base.
    virtual BoundingRegionBase* clone() const = 0;
    /// True when the region holds no point.
    virtual bool isEmpty() const = 0;
    /// Becomes the empty region.
    virtual void makeNowhere() = 0;
    /// Becomes the whole plane.
    virtual void makeEverywhere() = 0;
    /// Grows to hold every point of region too, as far as the class can represent the union.
    virtual void include(const BoundingRegionBase& region) = 0;
    /// Grows to hold point too.
    virtual void include(const float2& point) = 0;
    /// True when every point of region lies in this one.
    virtual bool contains(const BoundingRegionBase& region) const = 0;
    /// True when point lies in this region.
    virtual bool contains(const float2& point) const = 0;
    /// Keeps only the points that lie in region as well.
    virtual void intersect(const BoundingRegionBase& region) = 0;
    /// Removes the points of region, as far as the result stays representable.
    virtual void subtract(const BoundingRegionBase& region) = 0;
    /// Minkowski sum: every p + q with p in this region and q in region.
    virtual void dilate(const BoundingRegionBase& region) = 0;
    /// Minkowski difference: every p such that p + q lies in this region for all q in rect.
    virtual void erode(const BoundingRect& rect) = 0;
    /// Maps every point p to matrix * p.
    virtual void transform(const float2x2& matrix) = 0;
    /// Widens the x range by vOutset.x at both ends and the y range by vOutset.y,
    /// as dilate() by the rectangle from -vOutset to vOutset. Throws
    /// InternalException, leaving the region unchanged, unless both
    /// components are at least 0 (a NaN fails, -0 passes).
    virtual void outset(const float2& vOutset);
    /// Narrows the x range by vInset.x at both ends and the y range by vInset.y,
    /// as erode() by the rectangle from -vInset to vInset; the region becomes
    /// empty on an axis where the inset exceeds half its extent. Throws as
    /// outset does, with its own line and condition text.
    virtual void inset(const float2& vInset);
    /// Moves every point by offset.
    virtual void translate(const float2& offset) = 0;
    /// The corners of the convex hull in order around it; none for an empty region.
    virtual std::vector<float2> convexHull() const = 0;
    /// An axis-aligned rectangle around the region.
    virtual BoundingRect boundingRect() const = 0;
    /// eGeneral unless a class knows better.
    virtual teRepresentation representation() const;
    /// A one-line text form.
    virtual std::string toString() const = 0;
};

/// Writes region.toString() and nothing else; returns stream.
TEV_API std::ostream& operator<<(std::ostream& stream, const BoundingRegionBase& region);

/// @}

} // namespace TEV
