// SPDX-License-Identifier: Apache-2.0
#include <tev_core/math/region_2d/BoundingRegionBase.h>

#include <tev_core/exceptions/Exceptions.h>
#include <tev_core/math/region_2d/BoundingRect.h>

namespace TEV {

namespace {

// The location and condition texts that the precondition failures carry.
// They are part of the interface hosts see in their logs, so they are fixed
// here rather than taken from whatever the build puts in __FILE__/__LINE__.
constexpr const char* kSourceFile = "core/math/region_2d/BoundingRegionBase";
constexpr int kOutsetLine = 36;
constexpr const char* kOutsetCondition = "vOutset.x >= 0.f && vOutset.y >= 0.f";
constexpr int kInsetLine = 44;
constexpr const char* kInsetCondition = "vInset.x >= 0.f && vInset.y >= 0.f";

// Written as a positive test so that a NaN component fails it.
bool isMargin(const float2& v) noexcept { return v.x >= 0.f && v.y >= 0.f; }

} // namespace

BoundingRegionBase::~BoundingRegionBase() = default;

void BoundingRegionBase::outset(const float2& vOutset) {
    if (!isMargin(vOutset)) {
        throw InternalException(kSourceFile, kOutsetLine, kOutsetCondition);
    }
    dilate(BoundingRect(-1.0f * vOutset, vOutset));
}

void BoundingRegionBase::inset(const float2& vInset) {
    if (!isMargin(vInset)) {
        throw InternalException(kSourceFile, kInsetLine, kInsetCondition);
    }
    erode(BoundingRect(-1.0f * vInset, vInset));
}

BoundingRegionBase::teRepresentation BoundingRegionBase::representation() const { return eGeneral; }

std::ostream& operator<<(std::ostream& stream, const BoundingRegionBase& region) {
    return stream << region.toString();
}

} // namespace TEV
