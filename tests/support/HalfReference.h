// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one reference for half, shared by the tests and the fuzz target,
// written from the number formats and the rounding rules alone: values are
// computed in double with frexp and ldexp, never by moving bit fields the
// way the library does.

#include "support/Bits.h"

#include <cmath>
#include <cstdint>

namespace halfref {

using support::bitsOf;
using support::floatFromBits;

// The value of a finite half magnitude pattern (0 to 0x7BFF), or of 0x7C00
// read as the next step of the progression, 65536.
inline double magnitudeValue(unsigned int pattern) {
    const unsigned int e = pattern >> 10, m = pattern & 0x3FFu;
    if (e == 0) {
        return std::ldexp(static_cast<double>(m), -24);
    }
    return std::ldexp(1.0 + m / 1024.0, static_cast<int>(e) - 15);
}

// The float that a half pattern stands for; NaNs carry sign and payload into
// the leading significand bits.
inline std::uint32_t floatBitsOfHalf(unsigned int h) {
    const std::uint32_t sign = (h & 0x8000u) ? 0x80000000u : 0u;
    const unsigned int magnitude = h & 0x7FFFu;
    if (magnitude >= 0x7C00u) {
        return sign | 0x7F800000u | ((magnitude & 0x3FFu) << 13);
    }
    const double v = magnitudeValue(magnitude);
    return bitsOf(static_cast<float>(sign ? -v : v));
}

// What half(f) must give for the float pattern bits, and whether the
// conversion must raise the overflow condition. Rounds to nearest with ties
// away from zero: the half below |f| is found from |f|'s binary exponent, and
// |f| is compared with the exact midpoint to the next half up.
struct Expected {
    unsigned short bits;
    bool overflows;
};

inline unsigned short nanPayloadRule(std::uint32_t bits) {
    const unsigned int sign = (bits >> 16) & 0x8000u;
    const unsigned int payload = (bits & 0x7FFFFFu) >> 13;
    return static_cast<unsigned short>(sign | 0x7C00u | (payload == 0 ? 1u : payload));
}

inline Expected halfOfFloat(std::uint32_t bits) {
    const float f = floatFromBits(bits);
    const unsigned int sign = (bits >> 16) & 0x8000u;
    if (std::isnan(f)) {
        return {nanPayloadRule(bits), false};
    }
    if (std::isinf(f)) {
        return {static_cast<unsigned short>(sign | 0x7C00u), false};
    }
    const double a = std::fabs(static_cast<double>(f));
    // Spacing of halves around a: 2^-24 among denormals, 2^(E - 10) for
    // normalized values in [2^E, 2^(E+1)).
    int exponent = 0;
    std::frexp(a, &exponent); // a = x * 2^exponent, x in [0.5, 1)
    const int e = exponent - 1;
    const double step = e < -14 ? std::ldexp(1.0, -24) : std::ldexp(1.0, e - 10);
    const double below = std::floor(a / step) * step;
    const double above = below + step;
    const double chosen = a >= (below + above) / 2 ? above : below;
    if (chosen == 0) {
        return {0, false};
    }
    if (chosen >= 65536.0) {
        return {static_cast<unsigned short>(sign | 0x7C00u), true};
    }
    unsigned int magnitude;
    if (chosen < std::ldexp(1.0, -14)) {
        magnitude = static_cast<unsigned int>(chosen / std::ldexp(1.0, -24));
    } else {
        int ce = 0;
        const double x = std::frexp(chosen, &ce); // chosen = x * 2^ce
        const unsigned int field = static_cast<unsigned int>((x * 2 - 1) * 1024);
        magnitude = (static_cast<unsigned int>(ce - 1 + 15) << 10) | field;
    }
    return {static_cast<unsigned short>(sign | magnitude), false};
}

// h.round(n): the nearest magnitude whose low 10 - n significand bits are
// clear, ties upward; where that reaches 0x7C00, or h is not finite, the
// lower one (the pattern truncated). The sign stays, also on a zero.
inline unsigned int roundedHalf(unsigned int h, unsigned int n) {
    if (n >= 10) return h;
    const unsigned int sign = h & 0x8000u, magnitude = h & 0x7FFFu;
    const unsigned int step = 1u << (10 - n);
    const unsigned int lo = magnitude & ~(step - 1);
    if (magnitude >= 0x7C00u) return sign | lo;
    const double midpoint = (magnitudeValue(lo) + magnitudeValue(lo + step)) / 2;
    unsigned int r = magnitudeValue(magnitude) >= midpoint ? lo + step : lo;
    if (r >= 0x7C00u) r = lo;
    return sign | r;
}

} // namespace halfref
