// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// A region held by value, and the equality of regions as point sets.

#include <tev_core/math/region_2d/BoundingRect.h>

#include <memory>

namespace TEV {

/// \addtogroup regions
/// @{

/// A region held by value: owns at most one region object and forwards every
/// operation to it. Holding nothing is the empty region and costs no
/// allocation; the held rectangle is created on the first changing operation,
/// so queries never allocate. Copies clone the held region, never share it.
class TEV_API BoundingRegion : public BoundingRegionBase {
public:
    /// Holds nothing.
    BoundingRegion() noexcept = default;
    /// Holds a clone of other's region, or nothing when other holds nothing.
    /// Throws what cloning throws (std::bad_alloc).
    BoundingRegion(const BoundingRegion& other);
    /// Takes other's region without cloning it; other is left holding nothing.
    BoundingRegion(BoundingRegion&& other) noexcept;
    /// Holds BoundingRect(a, b); any two opposite corners will do.
    BoundingRegion(const float2& a, const float2& b);
    ~BoundingRegion() override;
    /// Replaces the held region by a clone of other's; if cloning throws,
    /// this wrapper keeps its old region.
    BoundingRegion& operator=(const BoundingRegion& other);
    /// Drops the held region and takes other's; other is left holding nothing.
    /// Moving a wrapper into itself keeps its region.
    BoundingRegion& operator=(BoundingRegion&& other) noexcept;

    /// A new heap wrapper, owned by the caller, holding a clone of this one's
    /// region or nothing.
    BoundingRegion* clone() const override;
    /// True when nothing is held, else the held region's answer.
    bool isEmpty() const override;
    /// Drops the held region.
    void makeNowhere() override;
    /// Makes the held region the whole plane, creating a rectangle when
    /// nothing is held.
    void makeEverywhere() override;
    /// Forwards to the held region, created first as the canonical empty
    /// rectangle when nothing is held.
    void include(const BoundingRegionBase& region) override;
    /// Forwards to the held region, created first as the canonical empty
    /// rectangle when nothing is held; the result is then exactly point.
    void include(const float2& point) override;
    /// False when nothing is held, even for another wrapper holding nothing.
    bool contains(const BoundingRegionBase& region) const override;
    /// False when nothing is held, else the held region's answer.
    bool contains(const float2& point) const override;
    /// Forwards to the held region, created first as the canonical empty
    /// rectangle when nothing is held.
    void intersect(const BoundingRegionBase& region) override;
    /// Forwards to the held region, created first as the canonical empty
    /// rectangle when nothing is held.
    void subtract(const BoundingRegionBase& region) override;
    /// Forwards to the held region, created first as the canonical empty
    /// rectangle when nothing is held.
    void dilate(const BoundingRegionBase& region) override;
    /// Forwards to the held region, created first as the canonical empty
    /// rectangle when nothing is held, so an empty rect gives the whole plane.
    void erode(const BoundingRect& rect) override;
    /// Forwards to the held region, created first as the canonical empty
    /// rectangle when nothing is held.
    void transform(const float2x2& matrix) override;
    /// Forwards to the held region, created first as the canonical empty
    /// rectangle when nothing is held.
    void translate(const float2& offset) override;
    /// None when nothing is held, else the held region's hull.
    std::vector<float2> convexHull() const override;
    /// The canonical empty rectangle when nothing is held.
    BoundingRect boundingRect() const override;
    /// eGeneral when nothing is held, else the held region's (eRectangle).
    teRepresentation representation() const override;
    /// "[]" when nothing is held, else the held region's text.
    std::string toString() const override;

private:
    std::unique_ptr<BoundingRegionBase> region_;
};

/// Equality of point sets: both empty, or each contains the other. Unlike
/// the rectangles' ==, empty regions with different coordinates are equal.
TEV_API bool operator==(const BoundingRegion& a, const BoundingRegion& b);
/// The negation of ==.
TEV_API bool operator!=(const BoundingRegion& a, const BoundingRegion& b);

/// @}

} // namespace TEV
