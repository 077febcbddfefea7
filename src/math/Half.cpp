// SPDX-License-Identifier: Apache-2.0
#include <tev_core/math/Half.h>

#include "math/HalfArrays.h"

#include <istream>
#include <ostream>

namespace TEV {

namespace {

// The float pattern of the half pattern h: zeros and infinities keep their
// sign, denormals m * 2^-24 become normalized floats, normalized halves move
// their exponent by 127 - 15, and NaNs keep sign and payload bit for bit.
constexpr unsigned int floatBitsOf(unsigned int h) {
    const unsigned int s = (h & 0x8000u) << 16;
    const unsigned int e = (h >> 10) & 0x1Fu;
    unsigned int m = h & 0x3FFu;
    if (e == 0) {
        if (m == 0) {
            return s;
        }
        // m * 2^-24 with the leading bit of m at position p is 2^(p - 24)
        // times 1.fraction; shift until the leading bit reaches bit 10.
        unsigned int fe = 127 - 14;
        while ((m & 0x400u) == 0) {
            m <<= 1;
            --fe;
        }
        return s | (fe << 23) | ((m & 0x3FFu) << 13);
    }
    if (e == 31) {
        return s | 0x7F800000u | (m << 13);
    }
    return s | ((e + (127 - 15)) << 23) | (m << 13);
}

// The half exponent field, with the sign, for a float whose top nine bits are
// i; 0 unless the half exponent is 1 to 29. Stopping at 29 keeps the inline
// rounding carry below infinity.
constexpr unsigned short exponentEntryOf(unsigned int i) {
    const int e = static_cast<int>(i & 0xFFu) - (127 - 15);
    if (e <= 0 || e >= 30) {
        return 0;
    }
    return static_cast<unsigned short>((static_cast<unsigned int>(e) << 10) | ((i & 0x100u) << 7));
}

// The half pattern of a float pattern, for the cases that toHalfTable covers:
// zeros and magnitudes below 2^-25 give +0 whatever the sign; below 2^-14 a
// denormal (or 0x0400 where the rounding carries), rounded at its own place;
// above, the rebiased exponent and the significand rounded at bit 13, ties
// away from zero. It tells the table generator what the sum must be.
constexpr unsigned int halfBitsOf(unsigned int i) {
    const unsigned int s = (i >> 16) & 0x8000u;
    const unsigned int e = (i >> 23) & 0xFFu;
    const unsigned int m = (i & 0x7FFFFFu) | 0x800000u;
    if (e < 102) {
        return 0;
    }
    if (e < 113) {
        const unsigned int shift = 126 - e;
        return s | ((m + (1u << (shift - 1))) >> shift);
    }
    return s | (((e - 112) << 10) + (((i & 0x7FFFFFu) + 0x1000u) >> 13));
}

// The entry for a float's top nine bits k (see half::ToHalfData). Below
// 2^-25 a shift by 31 leaves the sign bit alone, which the base cancels.
// Below 2^-14 the shift is 126 - e, so that the increment and the cut fall
// at the denormal's last bit; above, 13. In every case the sum for the
// pattern with a zero significand fixes the base: for shifts up to 23 the
// shifted sign and exponent bits are exact multiples and the significand
// adds to them alone, and the one shift of 24 (e = 102) gives the same sum,
// 0x0001 with its sign, for its whole binade.
//
// Two binades are split within: the increment is 2^32 less a pattern w, so
// that the sum wraps at w, and it is still 2^12 (for e = 142) or 0 (for
// e = 255) modulo 2^13, so the significand bits kept do not change. Below w
// the sums are the largest a shift by 13 leaves, from w on they start at 0.
// For e = 142 (half exponent 30) w is 65520, the first magnitude that
// overflows: the base is fixed by the zero significand, as above, which
// makes it negative, and only the wrapped sums below w bring it back to a
// half; from w on the sum is the negative base itself. For e = 255, w is the
// first NaN with a payload bit among the ten kept: the sums from w on give
// 0x7C01 and up with their sign, and 2^31 less 2^19 (the count of sums a
// shift by 13 leaves) in the base's upper bits makes the sums below w, the
// infinity and the NaNs whose payload lies only in the dropped bits (which
// must keep a payload of 1), negative.
template <class Entry>
constexpr void toHalfEntryOf(unsigned int k, Entry& base, Entry& round, unsigned char& shift) {
    const unsigned int e = k & 0xFFu;
    const unsigned int i0 = k << 23;
    if (e == 142) {
        round = 0u - (i0 + 0x7FF000u);
        shift = 13;
        base = halfBitsOf(i0) - ((i0 + round) >> 13);
        return;
    }
    if (e == 255) {
        round = 0u - (i0 + 0x2000u);
        shift = 13;
        base = 0x80000000u - (1u << 19) + (((i0 >> 16) & 0x8000u) | 0x7C01u);
        return;
    }
    if (e >= 142) {
        base = 0x80000000u;
        round = 0;
        shift = 31;
        return;
    }
    const unsigned int sh = e < 102 ? 31 : e < 113 ? 126 - e : 13;
    const unsigned int r = e < 102 ? 0 : 1u << (sh - 1);
    base = halfBitsOf(i0) - ((i0 + r) >> sh);
    round = r;
    shift = static_cast<unsigned char>(sh);
}

// The tables are computed by the compiler: the constexpr variables below
// force that, so they are read-only data and the library runs no code at
// load. The float table takes about half of clang's default constexpr step
// limit; it is evaluated in this file only, never in a host's build.
template <class Table>
constexpr Table makeToFloatTable() {
    Table t{};
    for (unsigned int h = 0; h < (1u << 16); ++h) {
        t.entry[h].i = floatBitsOf(h);
    }
    return t;
}

template <class Table>
constexpr Table makeToHalfTable() {
    Table t{};
    for (unsigned int k = 0; k < (1u << 9); ++k) {
        toHalfEntryOf(k, t.base[k], t.round[k], t.shift[k]);
    }
    return t;
}

template <class Table>
constexpr Table makeExponentTable() {
    Table t{};
    for (unsigned int i = 0; i < (1u << 9); ++i) {
        t.entry[i] = exponentEntryOf(i);
    }
    return t;
}

} // namespace

// The tables themselves: hidden, read-only, 64-byte aligned so that the
// exponent table is 16 cache lines and no float entry straddles a line.
struct alignas(64) half::ToFloatData {
    uif entry[1 << 16];
};

struct alignas(64) half::ExponentData {
    unsigned short entry[1 << 9];
};

constexpr half::ToFloatData half::toFloatData = makeToFloatTable<ToFloatData>();
constexpr half::ToHalfData half::toHalfData = makeToHalfTable<ToHalfData>();
constexpr half::ExponentData half::exponentData = makeExponentTable<ExponentData>();

const half::uif* const half::toFloatTable = toFloatData.entry;
const half::ToHalfData* const half::toHalfTable = &toHalfData;
const unsigned short* const half::exponentTable = exponentData.entry;

float half::overflow() noexcept {
    // One product beyond the float range, read from and stored to a
    // volatile so that the optimiser can neither fold nor drop it (callers
    // ignore the result). It raises overflow and inexact, and traps where
    // overflow is unmasked.
    volatile float f = 0x1p127f;
    f = f * f;
    return f;
}

namespace detail {

std::uint16_t halfBitsOfFloatSlow(std::uint32_t bits, bool& overflowed) {
    const int i = static_cast<int>(bits);
    const int s = (i >> 16) & 0x8000;
    int e = ((i >> 23) & 0xFF) - (127 - 15);
    int m = i & 0x007FFFFF;

    if (e <= 0) {
        // Below 2^-14: a denormal half, or +0 below 2^-25 whatever the sign.
        if (e < -10) {
            return 0;
        }
        // Make the implicit leading bit explicit and align to the denormal
        // scale; the rounding may carry into 0x0400, the smallest normal.
        m = (m | 0x00800000) >> (1 - e);
        if (m & 0x1000) {
            m += 0x2000;
        }
        return static_cast<std::uint16_t>(s | (m >> 13));
    }

    if (e == 0xFF - (127 - 15)) {
        if (m == 0) {
            return static_cast<std::uint16_t>(s | 0x7C00);
        }
        // Keep the leading payload bits; a payload that lives only in the
        // dropped bits still has to stay a NaN.
        m >>= 13;
        return static_cast<std::uint16_t>(s | 0x7C00 | m | (m == 0));
    }

    if (m & 0x1000) {
        m += 0x2000;
        if (m & 0x00800000) {
            m = 0;
            e += 1;
        }
    }
    if (e > 30) {
        overflowed = true;
        return static_cast<std::uint16_t>(s | 0x7C00);
    }
    return static_cast<std::uint16_t>(s | (e << 10) | (m >> 13));
}

} // namespace detail

short half::convert(int i) noexcept {
    bool overflowed = false;
    const std::uint16_t h = detail::halfBitsOfFloatSlow(static_cast<std::uint32_t>(i), overflowed);
    if (overflowed) {
        overflow();
    }
    return static_cast<short>(h);
}

half half::round(unsigned int n) const noexcept {
    if (n >= 10) {
        return *this;
    }
    const unsigned int s = _h & 0x8000u;
    unsigned int e = _h & 0x7FFFu;
    // Keep one bit more than wanted, add it back as the rounding increment,
    // and let a carry run into the exponent.
    e >>= 9 - n;
    e += e & 1u;
    e = (e << (9 - n)) & 0xFFFFu;
    // Rounding would reach infinity or beyond (or the value is already an
    // infinity or a NaN): truncate the full pattern instead.
    if (e >= 0x7C00u) {
        e = ((static_cast<unsigned int>(_h) >> (10 - n)) << (10 - n)) & 0xFFFFu;
    }
    return fromBits(static_cast<unsigned short>(s | e));
}

std::ostream& operator<<(std::ostream& os, half h) { return os << float(h); }

std::istream& operator>>(std::istream& is, half& h) {
    float f;
    if (is >> f) {
        h = f;
    }
    return is;
}

} // namespace TEV
