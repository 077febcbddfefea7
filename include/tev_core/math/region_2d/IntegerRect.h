// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// A rectangle of pixels with integer offset and size.

#include <tev_core/Export.h>
#include <tev_core/math/Vectors.h>

#include <ostream>
#include <string>

namespace TEV {

/// \addtogroup regions
/// @{

/// A rectangle of pixels: a signed offset and an unsigned size. A plain value
/// with no set operations; it is empty when either size component is 0, and
/// an empty rectangle keeps its offset and its other size component.
class IntegerRect {
public:
    /// Offset (0, 0), size (0, 0).
    IntegerRect() noexcept : offset_(0, 0), size_(0u, 0u) {}
    /// Keeps offset and size as given; nothing is checked, and offset + size
    /// may pass the range of int.
    IntegerRect(const int2& offset, const size2& size) noexcept : offset_(offset), size_(size) {}
    /// Copies offset and size.
    IntegerRect(const IntegerRect&) = default;
    /// Copies offset and size.
    IntegerRect& operator=(const IntegerRect&) = default;
    ~IntegerRect() = default;

    /// The offset as given; emptiness is not consulted.
    const int2& offset() const noexcept { return offset_; }
    /// Copies offset; the argument is only read. It is taken by non-const
    /// reference, so a temporary cannot be passed.
    void setOffset(int2& offset) noexcept { offset_ = offset; }
    /// The size, width first.
    const size2& size() const noexcept { return size_; }
    /// Copies size; the argument is only read. It is taken by non-const
    /// reference, so a temporary cannot be passed.
    void setSize(size2& size) noexcept { size_ = size; }
    /// size().x, whether or not the rectangle is empty.
    unsigned int width() const noexcept { return size_.x; }
    /// size().y, whether or not the rectangle is empty.
    unsigned int height() const noexcept { return size_.y; }

    /// Moves the offset (wrapping as int2 does); the size is unchanged.
    void translate(const int2& delta) noexcept { offset_ += delta; }
    /// True when the width or the height is 0; the offset plays no part.
    bool isEmpty() const noexcept { return width() == 0u || height() == 0u; }
    /// "[o=(1, -2), s=(3, 4)]", or "Empty", in default formatting.
    TEV_API std::string toString() const;

private:
    int2 offset_;
    size2 size_;
};

/// Offsets and sizes equal; emptiness is not consulted, so empty rectangles
/// with different offsets are unequal.
inline bool operator==(const IntegerRect& a, const IntegerRect& b) noexcept {
    return a.offset() == b.offset() && a.size() == b.size();
}
/// The negation of ==: offsets or sizes differ.
inline bool operator!=(const IntegerRect& a, const IntegerRect& b) noexcept {
    return a.offset() != b.offset() || a.size() != b.size();
}

/// Writes rect.toString() and nothing else; returns stream.
TEV_API std::ostream& operator<<(std::ostream& stream, const IntegerRect& rect);

/// @}

} // namespace TEV
