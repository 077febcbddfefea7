// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// The 16-bit floating-point type half and its stream operators, and the
/// conversions of whole arrays between half and float with the choice of
/// their implementation.

#include <tev_core/Export.h>

#include <cstring>
#include <iosfwd>

namespace TEV {

/// \addtogroup half
/// @{

namespace detail {
struct HalfTables;
}

/// A 16-bit floating-point value in the IEEE 754 binary16 layout: bit 15 the
/// sign, bits 14-10 the exponent with bias 15, bits 9-0 the significand. It
/// converts implicitly from and to float; arithmetic goes through float. Its
/// size is that of the pattern, two bytes, so arrays of half are arrays of
/// binary16 values.
///
/// Every conversion to half rounds to nearest with ties away from zero (not
/// ties to even), whatever the caller's rounding mode. Negative zero and
/// magnitudes below 2^-25 become +0; finite magnitudes of 65520 and more become
/// infinities of their sign and raise the floating-point overflow condition;
/// infinite inputs stay infinite without raising it. NaNs keep their sign and
/// their ten leading payload bits, and a NaN never becomes an infinity: one
/// whose payload lies only in the dropped bits becomes the NaN with payload 1.
///
/// Signalling NaNs: the conversions move bit patterns and never quiet a NaN
/// themselves. float(half) of 0x7C01 is the float pattern 0x7F802000, and half
/// of the float pattern 0x7F800001 is 0x7C01, so half(float(h)) == h for every
/// pattern but 0x8000. This holds wherever floats travel in SSE or NEON
/// registers and memory: x86-64, AArch64, and 32-bit x86 compiled for SSE2
/// arithmetic. The one exception is 32-bit x86 whenever a float passes through
/// the x87 register stack, above all as the return value of a call that is not
/// inlined (operator float in an unoptimised build, or any host function that
/// returns float): the x87 load sets the quiet bit, so float(0x7C01) arrives as
/// 0x7FC02000 and half of a float 0x7F800001 that came that way is 0x7E00.
/// The array conversions (HalfToFloat, FloatToHalf) read and write memory only
/// and keep the patterns everywhere. Arithmetic on a NaN gives the platform's
/// quiet NaN.
class half {
public:
    /// Leaves the bit pattern unset, like a built-in float; half{}
    /// (value-initialised) is +0.
    half() noexcept = default;

    /// Rounds f to the nearest half, ties away from zero, with the edge cases
    /// above: -0 and magnitudes below 2^-25 give +0, finite magnitudes of
    /// 65520 and more an infinity and the overflow condition (with inexact; a
    /// trap where the calling thread has unmasked it). Implicit, so every
    /// float assigned or passed to a half goes through it.
    half(float f) noexcept;

    /// The exact float value of this half, one table load with no rounding.
    /// Zeros and infinities keep their sign, NaNs their sign and payload (see
    /// the note on signalling NaNs above for 32-bit x86).
    operator float() const noexcept;

    /// *this = half(f), rounded as that constructor rounds; returns *this.
    half& operator=(float f) noexcept {
        *this = half(f);
        return *this;
    }

    /// The same pattern with the sign bit inverted; zeros, infinities and NaNs
    /// included, so -half(0.0f) is 0x8000, a -0 that no conversion to half
    /// produces. Raises nothing, a signalling NaN included.
    half operator-() const noexcept {
        half h;
        h._h = static_cast<unsigned short>(_h ^ 0x8000u);
        return h;
    }

    /// The value rounded to n significand bits, ties away from zero, on the
    /// pattern itself (denormals too: 0x0001 with n = 9 gives 0x0002); n >= 10
    /// changes nothing. A finite value that would round to infinity is
    /// truncated instead, and so are infinities and NaNs: a NaN keeps only its
    /// n leading payload bits and becomes an infinity when those are all zero.
    /// Integer work only, so it raises no condition.
    TEV_API half round(unsigned int n) const noexcept;

    /// Exponent below 31: zeros, denormals and normalized values; false for
    /// infinities and NaNs.
    bool isFinite() const noexcept { return exponent() < 31; }
    /// Exponent 1 to 30; false for zeros and denormals.
    bool isNormalized() const noexcept { return exponent() - 1u < 30u; }
    /// Exponent 0 with a significand that is not zero; false for zeros.
    bool isDenormalized() const noexcept { return exponent() == 0 && significand() != 0; }
    /// +0 or -0: every bit but the sign is zero.
    bool isZero() const noexcept { return (_h & 0x7FFFu) == 0; }
    /// Exponent 31 with a significand that is not zero: quiet and signalling
    /// NaNs of either sign.
    bool isNan() const noexcept { return exponent() == 31 && significand() != 0; }
    /// Exponent 31 with a zero significand, of either sign.
    bool isInfinity() const noexcept { return exponent() == 31 && significand() == 0; }
    /// The sign bit, not value < 0: true for -0 and for NaNs with the sign bit
    /// set as well.
    bool isNegative() const noexcept { return (_h & 0x8000u) != 0; }

    /// +infinity, 0x7C00.
    static half posInf() noexcept { return fromBits(0x7C00); }
    /// -infinity, 0xFC00.
    static half negInf() noexcept { return fromBits(0xFC00); }
    /// A quiet NaN with every payload bit set, 0x7FFF.
    static half qNan() noexcept { return fromBits(0x7FFF); }
    /// A signalling NaN, 0x7DFF: the quiet bit (bit 9) clear, every other
    /// payload bit set. Converted to float it stays signalling, except where a
    /// float passes the x87 register stack (see above).
    static half sNan() noexcept { return fromBits(0x7DFF); }

    /// The 16-bit pattern as stored.
    unsigned short bits() const noexcept { return _h; }
    /// Stores bits as the pattern, unchecked: any of the 65536 patterns is a
    /// half, NaNs with any payload included.
    void setBits(unsigned short bits) noexcept { _h = bits; }

    /// *this = half(float(*this) + float(h)), respectively + f: the sum in
    /// single precision, rounded once more to half, so rounded twice (a sum
    /// that is a tie of the halves goes away from zero). A finite sum of
    /// magnitude 65520 or more becomes an infinity and raises the overflow
    /// condition. Returns *this.
    ///@{
    half& operator+=(half h) noexcept { return *this = float(*this) + float(h); }
    half& operator+=(float f) noexcept { return *this = float(*this) + f; }
    ///@}
    /// *this = half(float(*this) - float(h)), respectively - f: the
    /// difference in single precision, rounded once more to half, so rounded
    /// twice; a zero difference is +0. Returns *this.
    ///@{
    half& operator-=(half h) noexcept { return *this = float(*this) - float(h); }
    half& operator-=(float f) noexcept { return *this = float(*this) - f; }
    ///@}
    /// *this = half(float(*this) * float(h)), respectively * f: the product
    /// in single precision, rounded once more to half, so rounded twice; a
    /// product below 2^-25 in magnitude becomes +0 whatever the signs.
    /// Returns *this.
    ///@{
    half& operator*=(half h) noexcept { return *this = float(*this) * float(h); }
    half& operator*=(float f) noexcept { return *this = float(*this) * f; }
    ///@}
    /// *this = half(float(*this) / float(h)), respectively / f: the quotient
    /// in single precision, rounded once more to half, so rounded twice. A
    /// zero divisor is not checked: a finite dividend other than zero gives an
    /// infinity with the float's division-by-zero condition, not the overflow
    /// one, and 0 / 0 gives a NaN. Returns *this.
    ///@{
    half& operator/=(half h) noexcept { return *this = float(*this) / float(h); }
    half& operator/=(float f) noexcept { return *this = float(*this) / f; }
    ///@}

private:
    union uif {
        unsigned int i;
        float f;
    };

    // Indexed by a float's sign and exponent, what half(float) does with the
    // pattern i: ((i + round) >> shift) + base, taken to 16 bits. The
    // increment is half of the last bit kept, so ties go away from zero, and
    // a carry out of the significand moves into the exponent; the base turns
    // the sign and exponent bits left after the shift into the half's, and
    // below 2^-14 also supplies the leading significand bit; zeros and every
    // magnitude below 2^-25 give +0. The sum is negative, and the one branch
    // is taken, for magnitudes of 65520 and more, infinities, and NaNs whose
    // payload lies only in the dropped bits.
    struct alignas(64) ToHalfData {
        unsigned int base[512];
        unsigned int round[512];
        unsigned char shift[512];
    };

    // 65536 floats indexed by the half pattern, and the entries above. Both
    // tables are constant data private to the library; the inline
    // conversions reach them through these exported constant pointers, so a
    // host executable links to an 8-byte pointer instead of taking a
    // load-time copy of 256 KiB.
    TEV_API static const uif* const toFloatTable;
    TEV_API static const ToHalfData* const toHalfTable;
    // 512 half exponent fields indexed by a float's sign and exponent (0
    // where the inline path cannot be taken): what half(float) read before
    // toHalfTable, kept for hosts built against those headers.
    TEV_API static const unsigned short* const exponentTable;

    static half fromBits(unsigned short bits) noexcept {
        half h;
        h._h = bits;
        return h;
    }

    struct ToFloatData;
    struct ExponentData;
    static const ToFloatData toFloatData;
    static const ToHalfData toHalfData;
    static const ExponentData exponentData;

    unsigned int exponent() const noexcept { return (_h >> 10) & 0x1Fu; }
    unsigned int significand() const noexcept { return _h & 0x3FFu; }

    // Raises the floating-point overflow condition and returns +infinity.
    // Called only inside the library, so not exported.
    static float overflow() noexcept;

    // The conversion of the float pattern i for every case that the inline
    // path leaves: finite magnitudes of 65520 and more (and, from hosts built
    // against earlier headers, more cases; it converts every pattern).
    TEV_API static short convert(int i) noexcept;

    friend struct detail::HalfTables;

    unsigned short _h;
};

inline half::half(float f) noexcept {
    unsigned int i;
    std::memcpy(&i, &f, sizeof i);
    // Without a branch for every magnitude below 65520, zeros and denormals
    // included, and for NaNs with a payload bit among the ten kept; the one
    // test is the sign of the sum.
    const unsigned int k = i >> 23;
    unsigned int h = toHalfTable->base[k] + ((i + toHalfTable->round[k]) >> toHalfTable->shift[k]);
    // The hint stands in the condition itself: through a function, clang
    // drops it before inlining brings it to the branch.
#if defined(__GNUC__)
    if (__builtin_expect(static_cast<int>(h) < 0, 0)) {
#else
    if (static_cast<int>(h) < 0) {
#endif
        // Infinities, and NaNs whose payload lies only in the dropped bits,
        // here: a call would cost more than the branch it follows. Finite
        // values that overflow go to convert, which raises the condition.
        if ((i & 0x7F800000u) == 0x7F800000u) {
            h = ((i >> 16) & 0x8000u) | 0x7C00u | ((i & 0x7FFFFFu) != 0 ? 1u : 0u);
        } else {
            h = static_cast<unsigned short>(convert(static_cast<int>(i)));
        }
    }
    _h = static_cast<unsigned short>(h);
}

inline half::operator float() const noexcept {
    float f;
    std::memcpy(&f, &toFloatTable[_h], sizeof f);
    return f;
}

/// Writes float(h) with the stream's float inserter and its current formatting
/// (precision, fixed or scientific, width); returns os. Infinities and NaNs
/// print as that inserter prints them for float ("inf" for 0x7C00 by default).
TEV_API std::ostream& operator<<(std::ostream& os, half h);

/// Reads a float with the stream's float extractor and stores half of it in h,
/// rounded as half(float) rounds: text of 65520 and more gives an infinity and
/// raises the overflow condition. When the extraction fails, h keeps its value
/// and the stream reports the failure; callers test the stream. Returns is.
TEV_API std::istream& operator>>(std::istream& is, half& h);

// Array conversions, for whole scanlines and images.

/// out[k] = float(first[k]) for every element of [first, last), bit for bit
/// the per-value result, signalling NaNs included and kept signalling on every
/// target. Any length (an empty range writes nothing) and any alignment of
/// either array; out must have room for last - first values and must not
/// overlap the input, and last must not precede first: none of that is
/// checked. Raises no floating-point condition; the caller's modes and raised
/// flags stay as they were.
TEV_API void HalfToFloat(const half* first, const half* last, float* out) noexcept;

/// out[k] = half(first[k]) for every element of [first, last), bit for bit the
/// per-value result: ties away from zero, -0 to +0, NaN payloads kept and
/// signalling NaNs left signalling (0x7F800001 gives 0x7C01) on every target.
/// Any length (an empty range writes nothing) and any alignment of either
/// array; out must have room for last - first values and must not overlap the
/// input, and last must not precede first: none of that is checked. Raises
/// the floating-point overflow condition (and inexact, which comes with every
/// overflow) once, after every element is written, when any finite input
/// becomes an infinity, and no condition otherwise. The caller's rounding
/// mode, flush-to-zero and denormals-are-zero settings (on aarch64 also
/// default NaN and the alternative half format) change no result, its
/// raised flags stay raised, and an unmasked invalid-operation trap does not
/// fire on a signalling NaN.
TEV_API void FloatToHalf(const float* first, const float* last, half* out) noexcept;

/// The implementations behind the array conversions. They give the same bits
/// and raise the same conditions; only their speed differs. Every value keeps
/// its number from release to release and new ones take the next, so the
/// order of the values says nothing of speed.
enum class HalfArrayImplementation { Portable, SSE2, AVX2, NEON, AVX512 };
/// \var HalfArrayImplementation::Portable
/// Plain C++, for every processor.
/// \var HalfArrayImplementation::SSE2
/// SSE2 vector code, in x86 builds on processors with SSE2.
/// \var HalfArrayImplementation::AVX2
/// AVX2 with the F16C conversion instructions, in x86 builds on processors
/// with both, where the operating system saves the 256-bit registers.
/// \var HalfArrayImplementation::NEON
/// Advanced SIMD with its FCVTN and FCVTL conversions, in every aarch64
/// build (every aarch64 processor has them).
/// \var HalfArrayImplementation::AVX512
/// AVX-512 with the F16C conversion instructions, sixteen values to an
/// instruction, in x86 builds on processors with AVX-512 F, DQ, BW and VL,
/// AVX2 and F16C, where the operating system saves the 512-bit registers.

/// The implementation the array conversions use: the one the library prefers
/// (the widest instructions first) among those this build offers and this
/// processor runs. Chosen once, at the first array conversion
/// or call of this function, and kept for the process; hosts cannot change it.
/// Safe from any thread, the first call included: threads racing at it make
/// the same choice.
TEV_API HalfArrayImplementation HalfArrayImplementationInUse() noexcept;

/// A constant name for impl, for logs: "portable", "SSE2", "AVX2+F16C", "NEON"
/// or "AVX-512+F16C", and "unknown" for a value outside the enumeration. Says
/// nothing about whether this build or processor offers impl.
TEV_API const char* HalfArrayImplementationName(HalfArrayImplementation impl) noexcept;

/// @}

} // namespace TEV
