#pragma once

#include <tev_core/math/region_2d/BoundingRect.h>

#include <memory>

namespace TEV {

// A region held by value: owns at most one region object and forwards every
// operation to it. Holding nothing is the empty region and costs no
// allocation; the held rectangle is created on the first changing operation,
// so queries never allocate. Copies clone the held region, never share it.
class TEV_API BoundingRegion : public BoundingRegionBase {
public:
    // Holds nothing.
    BoundingRegion() noexcept = default;
    BoundingRegion(const BoundingRegion& other);
    // Takes other's region without cloning it; other is left holding nothing.
    BoundingRegion(BoundingRegion&& other) noexcept;
    // Holds BoundingRect(a, b); any two opposite corners will do.
    BoundingRegion(const float2& a, const float2& b);
    ~BoundingRegion() override;
    // Replaces the held region by a clone of other's; if cloning throws,
    // this wrapper keeps its old region.
    BoundingRegion& operator=(const BoundingRegion& other);
    // Drops the held region and takes other's; other is left holding nothing.
    BoundingRegion& operator=(BoundingRegion&& other) noexcept;

    BoundingRegion* clone() const override;
    // True when nothing is held, else the held region's answer.
    bool isEmpty() const override;
    // Drops the held region.
    void makeNowhere() override;
    void makeEverywhere() override;
    void include(const BoundingRegionBase& region) override;
    void include(const float2& point) override;
    // False when nothing is held, even for another wrapper holding nothing.
    bool contains(const BoundingRegionBase& region) const override;
    bool contains(const float2& point) const override;
    void intersect(const BoundingRegionBase& region) override;
    void subtract(const BoundingRegionBase& region) override;
    void dilate(const BoundingRegionBase& region) override;
    void erode(const BoundingRect& rect) override;
    void transform(const float2x2& matrix) override;
    void translate(const float2& offset) override;
    std::vector<float2> convexHull() const override;
    // The canonical empty rectangle when nothing is held.
    BoundingRect boundingRect() const override;
    // eGeneral when nothing is held, else the held region's (eRectangle).
    teRepresentation representation() const override;
    // "[]" when nothing is held, else the held region's text.
    std::string toString() const override;

private:
    std::unique_ptr<BoundingRegionBase> region_;
};

// Equality of point sets: both empty, or each contains the other.
TEV_API bool operator==(const BoundingRegion& a, const BoundingRegion& b);
TEV_API bool operator!=(const BoundingRegion& a, const BoundingRegion& b);

} // namespace TEV
