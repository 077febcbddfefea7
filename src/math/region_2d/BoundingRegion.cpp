// SPDX-License-Identifier: Apache-2.0
#include <tev_core/math/region_2d/BoundingRegion.h>

namespace TEV {

namespace {

// The held region, created as the canonical empty rectangle if need be.
BoundingRegionBase& heldRegion(std::unique_ptr<BoundingRegionBase>& region) {
    if (!region) region = std::make_unique<BoundingRect>();
    return *region;
}

} // namespace

// Clones the held region, so two wrappers never share one; a null region stays null.
BoundingRegion::BoundingRegion(const BoundingRegion& other)
    : region_(other.region_ ? other.region_->clone() : nullptr) {}

// Leaves other without a region, which reads as empty and can still be used.
BoundingRegion::BoundingRegion(BoundingRegion&& other) noexcept : region_(std::move(other.region_)) {}

BoundingRegion::BoundingRegion(const float2& a, const float2& b) : region_(std::make_unique<BoundingRect>(a, b)) {}

BoundingRegion::~BoundingRegion() = default;

BoundingRegion& BoundingRegion::operator=(const BoundingRegion& other) {
    if (this != &other) {
        // Clone first: a failed clone leaves the old region in place.
        std::unique_ptr<BoundingRegionBase> copy(other.region_ ? other.region_->clone() : nullptr);
        region_ = std::move(copy);
    }
    return *this;
}

BoundingRegion& BoundingRegion::operator=(BoundingRegion&& other) noexcept {
    // release() before the old region goes, so a self-move keeps it.
    region_.reset(other.region_.release());
    return *this;
}

BoundingRegion* BoundingRegion::clone() const { return new BoundingRegion(*this); }

// A null region and a held region that is empty both count as empty; other methods can tell them
// apart.
bool BoundingRegion::isEmpty() const { return !region_ || region_->isEmpty(); }

// Drops the concrete type too: the next modifying call starts again from a BoundingRect.
void BoundingRegion::makeNowhere() { region_.reset(); }

void BoundingRegion::makeEverywhere() { heldRegion(region_).makeEverywhere(); }

void BoundingRegion::include(const BoundingRegionBase& region) { heldRegion(region_).include(region); }

void BoundingRegion::include(const float2& point) { heldRegion(region_).include(point); }

// Without a region this is false even for an empty argument.
bool BoundingRegion::contains(const BoundingRegionBase& region) const { return region_ && region_->contains(region); }

bool BoundingRegion::contains(const float2& point) const { return region_ && region_->contains(point); }

void BoundingRegion::intersect(const BoundingRegionBase& region) { heldRegion(region_).intersect(region); }

void BoundingRegion::subtract(const BoundingRegionBase& region) { heldRegion(region_).subtract(region); }

void BoundingRegion::dilate(const BoundingRegionBase& region) { heldRegion(region_).dilate(region); }

// The region must exist even when nothing was held: a BoundingRect eroded by an empty rect
// restarts from the infinite plane.
void BoundingRegion::erode(const BoundingRect& rect) { heldRegion(region_).erode(rect); }

void BoundingRegion::transform(const float2x2& matrix) { heldRegion(region_).transform(matrix); }

void BoundingRegion::translate(const float2& offset) { heldRegion(region_).translate(offset); }

std::vector<float2> BoundingRegion::convexHull() const {
    return region_ ? region_->convexHull() : std::vector<float2>();
}

BoundingRect BoundingRegion::boundingRect() const { return region_ ? region_->boundingRect() : BoundingRect(); }

// Modifying calls create a rectangle, so a wrapper that stays empty can change from eGeneral to
// eRectangle.
BoundingRegionBase::teRepresentation BoundingRegion::representation() const {
    return region_ ? region_->representation() : eGeneral;
}

// A null region prints as brackets, a held empty BoundingRect as "Empty".
std::string BoundingRegion::toString() const { return region_ ? region_->toString() : "[]"; }

bool operator==(const BoundingRegion& a, const BoundingRegion& b) {
    // Needed because contains is false on a null region, which would make it differ from a held
    // empty one.
    if (a.isEmpty() && b.isEmpty()) return true;
    // Equality is containment both ways. With squares 0..2 and 0..1, the first contains the
    // second, but the second lacks corner (2, 0), so they differ. A NaN coordinate in a held
    // BoundingRect makes it unequal even to itself.
    return a.contains(b) && b.contains(a);
}

bool operator!=(const BoundingRegion& a, const BoundingRegion& b) { return !(a == b); }

} // namespace TEV
