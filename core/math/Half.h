#pragma once

#include <tev_core/Export.h>

#include <cstring>
#include <iosfwd>

namespace TEV {

namespace detail {
struct HalfTables;
}

// A 16-bit floating-point value in the IEEE 754 binary16 layout: bit 15 the
// sign, bits 14-10 the exponent with bias 15, bits 9-0 the significand. It
// converts implicitly from and to float; arithmetic goes through float.
//
// Every conversion to half rounds to nearest with ties away from zero (not
// ties to even). Negative zero and magnitudes below 2^-25 become +0; finite
// magnitudes of 65520 and more become infinities of their sign and raise the
// floating-point overflow condition; infinite inputs stay infinite without
// raising it. NaNs keep their sign and their ten leading payload bits, and a
// NaN never becomes an infinity.
//
// Signalling NaNs: the conversions move bit patterns and never quiet a NaN
// themselves. float(half) of 0x7C01 is the float pattern 0x7F802000, and half
// of the float pattern 0x7F800001 is 0x7C01, so half(float(h)) == h for every
// pattern but 0x8000. This holds wherever floats travel in SSE or NEON
// registers and memory: x86-64, AArch64, and 32-bit x86 compiled for SSE2
// arithmetic. The one exception is 32-bit x86 whenever a float passes through
// the x87 register stack, above all as the return value of a call that is not
// inlined (operator float in an unoptimised build, or any host function that
// returns float): the x87 load sets the quiet bit, so float(0x7C01) arrives as
// 0x7FC02000 and half of a float 0x7F800001 that came that way is 0x7E00.
// The array conversions below read and write memory only and keep the
// patterns everywhere. Arithmetic on a NaN gives the platform's quiet NaN.
class half {
public:
    // Leaves the bit pattern unset, like a built-in float.
    half() noexcept = default;

    // Rounds f to the nearest half, ties away from zero.
    half(float f) noexcept;

    // The exact float value of this half.
    operator float() const noexcept;

    half& operator=(float f) noexcept {
        *this = half(f);
        return *this;
    }

    // The same pattern with the sign bit inverted; zeros, infinities and NaNs
    // included.
    half operator-() const noexcept {
        half h;
        h._h = static_cast<unsigned short>(_h ^ 0x8000u);
        return h;
    }

    // The value rounded to n significand bits, ties away from zero; n >= 10
    // changes nothing. A finite value that would round to infinity is
    // truncated instead, and so are infinities and NaNs: a NaN keeps only its
    // n leading payload bits and becomes an infinity when those are all zero.
    TEV_API half round(unsigned int n) const noexcept;

    bool isFinite() const noexcept { return exponent() < 31; }
    bool isNormalized() const noexcept { return exponent() - 1u < 30u; }
    bool isDenormalized() const noexcept { return exponent() == 0 && significand() != 0; }
    bool isZero() const noexcept { return (_h & 0x7FFFu) == 0; }
    bool isNan() const noexcept { return exponent() == 31 && significand() != 0; }
    bool isInfinity() const noexcept { return exponent() == 31 && significand() == 0; }
    // True for -0 and for NaNs with the sign bit set as well.
    bool isNegative() const noexcept { return (_h & 0x8000u) != 0; }

    static half posInf() noexcept { return fromBits(0x7C00); }
    static half negInf() noexcept { return fromBits(0xFC00); }
    static half qNan() noexcept { return fromBits(0x7FFF); }
    static half sNan() noexcept { return fromBits(0x7DFF); }

    unsigned short bits() const noexcept { return _h; }
    void setBits(unsigned short bits) noexcept { _h = bits; }

    // Each computes the float operation in single precision and rounds the
    // float result to half, so the result is rounded twice.
    half& operator+=(half h) noexcept { return *this = float(*this) + float(h); }
    half& operator+=(float f) noexcept { return *this = float(*this) + f; }
    half& operator-=(half h) noexcept { return *this = float(*this) - float(h); }
    half& operator-=(float f) noexcept { return *this = float(*this) - f; }
    half& operator*=(half h) noexcept { return *this = float(*this) * float(h); }
    half& operator*=(float f) noexcept { return *this = float(*this) * f; }
    half& operator/=(half h) noexcept { return *this = float(*this) / float(h); }
    half& operator/=(float f) noexcept { return *this = float(*this) / f; }

private:
    union uif {
        unsigned int i;
        float f;
    };

    // 65536 floats indexed by the half pattern, and 512 half exponent fields
    // indexed by a float's sign and exponent (0 where the inline path cannot
    // be taken). Both tables are constant data private to the library; the
    // inline conversions reach them through these exported constant
    // pointers, so a host executable links to an 8-byte pointer instead of
    // taking a load-time copy of 256 KiB.
    TEV_API static const uif* const toFloatTable;
    TEV_API static const unsigned short* const exponentTable;

    static half fromBits(unsigned short bits) noexcept {
        half h;
        h._h = bits;
        return h;
    }

    struct ToFloatData;
    struct ExponentData;
    static const ToFloatData toFloatData;
    static const ExponentData exponentData;

    unsigned int exponent() const noexcept { return (_h >> 10) & 0x1Fu; }
    unsigned int significand() const noexcept { return _h & 0x3FFu; }

    // Raises the floating-point overflow condition and returns +infinity.
    // Called only inside the library, so not exported.
    static float overflow() noexcept;

    // The conversion of the float pattern i for every case that the inline
    // path leaves: zeros, magnitudes below 2^-14, results with exponent 30 or
    // more, infinities and NaNs.
    TEV_API static short convert(int i) noexcept;

    static uif toFloat(unsigned int i) noexcept { return toFloatTable[i]; }
    static unsigned short eLut(unsigned int i) noexcept { return exponentTable[i]; }

    friend struct detail::HalfTables;

    unsigned short _h;
};

inline half::half(float f) noexcept {
    unsigned int i;
    std::memcpy(&i, &f, sizeof i);
    // Without a branch for every result with half exponent 1 to 29, and for
    // zeros too: their table entry is 0 and their significand adds nothing.
    // Adding half of the last kept bit before the cut rounds ties away from
    // zero; a carry out of the significand moves into the exponent. Every
    // other 0 entry is a rare case for convert, and that one test is all the
    // data decides.
    const unsigned int e = eLut(i >> 23);
    _h = static_cast<unsigned short>(e + (((i & 0x007FFFFFu) + 0x1000u) >> 13));
    // Rare: entry 0 and not a zero, in one comparison. A nonzero entry, 0x0400
    // or more, makes 0 - e larger than the doubled pattern of any float with
    // such an entry (at most 0x8DFFFFFE); entry 0 makes it 0.
    if (__builtin_expect((i << 1) > 0u - e, 0)) {
        _h = static_cast<unsigned short>(convert(static_cast<int>(i)));
    }
}

inline half::operator float() const noexcept {
    float f;
    std::memcpy(&f, &toFloatTable[_h], sizeof f);
    return f;
}

// Writes float(h) with the stream's current formatting.
TEV_API std::ostream& operator<<(std::ostream& os, half h);

// Reads a float with the stream's float extractor and stores half of it in h.
// When the extraction fails, h keeps its value and the stream reports the
// failure.
TEV_API std::istream& operator>>(std::istream& is, half& h);

// Array conversions for whole scanlines and images. Each writes, for every
// element of [first, last), exactly what the per-value conversion gives, bit
// for bit, signalling NaNs included. Any length and any alignment is
// accepted; the output range must not overlap the input range.

// out[k] = float(first[k]).
TEV_API void HalfToFloat(const half* first, const half* last, float* out) noexcept;

// out[k] = half(first[k]). Raises the floating-point overflow condition (and
// inexact, which comes with every overflow) once when any finite input
// becomes an infinity, and no condition otherwise.
TEV_API void FloatToHalf(const float* first, const float* last, half* out) noexcept;

// The implementations behind the array conversions, slowest first: plain
// C++ for every processor, SSE2, and AVX2 with the F16C instructions.
enum class HalfArrayImplementation { Portable, SSE2, AVX2 };

// The implementation in use: the fastest that this build offers and this
// processor runs, chosen at the first call and kept for the process.
TEV_API HalfArrayImplementation HalfArrayImplementationInUse() noexcept;

// "portable", "SSE2" or "AVX2+F16C".
TEV_API const char* HalfArrayImplementationName(HalfArrayImplementation impl) noexcept;

} // namespace TEV
