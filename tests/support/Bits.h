// SPDX-License-Identifier: Apache-2.0
#pragma once

// Bit patterns of floats and halves, and the comparison the tests use for
// results that must match to the bit but where any NaN matches any NaN.
// Shared by the tests, the fuzz targets and the benchmarks.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace support {

inline float floatFromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline bool isFloatNaNBits(std::uint32_t bits) {
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

inline bool isHalfNaNBits(unsigned int bits) { return (bits & 0x7C00u) == 0x7C00u && (bits & 0x03FFu) != 0; }

// The same float to the bit (so +0 and -0 differ), except that any NaN
// matches any NaN.
inline bool sameBitsOrNaN(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return bitsOf(a) == bitsOf(b);
}

// Equal values (so +0 and -0 match), or both NaN.
template <class T>
bool sameValueOrNaN(T a, T b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b;
}

} // namespace support
