// SSE2 kernels for the half array conversions, built with -msse2 only.
// Integer arithmetic on the bit patterns throughout, so no floating-point
// condition is raised and the caller's rounding mode does not matter.

#include "tev_core/math/internal/HalfArrays.h"

#include <emmintrin.h>

namespace TEV::detail {

namespace {

// Four half patterns, zero-extended to 32 bits, to float patterns.
inline __m128i floatBitsOfHalves(__m128i h) {
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
    const __m128i em = _mm_and_si128(h, _mm_set1_epi32(0x7FFF));
    // Normalized: move the fields and rebias the exponent by 127 - 15. An
    // infinity or NaN rebiases twice, to exponent 255, keeping the payload.
    __m128i normal = _mm_add_epi32(_mm_slli_epi32(em, 13), _mm_set1_epi32(0x38000000));
    const __m128i special = _mm_cmpgt_epi32(em, _mm_set1_epi32(0x7BFF));
    normal = _mm_add_epi32(normal, _mm_and_si128(special, _mm_set1_epi32(0x38000000)));
    // Zeros and denormals: m * 2^-24, exact in float.
    const __m128i small = _mm_cmplt_epi32(em, _mm_set1_epi32(0x0400));
    const __m128i scaled = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(em), _mm_set1_ps(1.0f / 16777216.0f)));
    const __m128i magnitude = _mm_or_si128(_mm_and_si128(small, scaled), _mm_andnot_si128(small, normal));
    return _mm_or_si128(magnitude, sign);
}

void halfToFloat(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), floatBitsOfHalves(_mm_unpacklo_epi16(h, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4), floatBitsOfHalves(_mm_unpackhi_epi16(h, zero)));
    }
    portableHalfToFloat(in + k, n - k, out + k);
}

// Four float patterns to half patterns in the low 16 bits of each lane, for
// every lane but those with a magnitude in [2^-25, 2^-14), which the caller
// converts one by one (flagged in needsScalar). overflow collects the lanes
// where a finite input becomes an infinity.
inline __m128i halfBitsOfFloats(__m128i i, __m128i& needsScalar, __m128i& overflow) {
    const __m128i a = _mm_and_si128(i, _mm_set1_epi32(0x7FFFFFFF));
    // Normalized results: rebias, add half of the last kept bit and cut,
    // which rounds ties away from zero; a carry moves into the exponent.
    __m128i r = _mm_srli_epi32(_mm_add_epi32(a, _mm_set1_epi32(0x1000 - 0x38000000)), 13);
    // From 65520 on: infinity; NaNs keep their leading payload bits, and a
    // payload only in the dropped bits becomes 1.
    const __m128i big = _mm_cmpgt_epi32(a, _mm_set1_epi32(0x477FEFFF));
    const __m128i nan = _mm_cmpgt_epi32(a, _mm_set1_epi32(0x7F800000));
    const __m128i payload = _mm_and_si128(_mm_srli_epi32(a, 13), _mm_set1_epi32(0x3FF));
    const __m128i lost = _mm_and_si128(_mm_cmpeq_epi32(payload, _mm_setzero_si128()), _mm_set1_epi32(1));
    const __m128i special =
        _mm_or_si128(_mm_set1_epi32(0x7C00), _mm_and_si128(nan, _mm_or_si128(payload, lost)));
    r = _mm_or_si128(_mm_and_si128(big, special), _mm_andnot_si128(big, r));
    const __m128i infOrNan = _mm_cmpgt_epi32(a, _mm_set1_epi32(0x7F7FFFFF));
    overflow = _mm_or_si128(overflow, _mm_andnot_si128(infOrNan, big));
    // Below 2^-14: +0 below 2^-25 whatever the sign, the rest one by one.
    const __m128i small = _mm_cmplt_epi32(a, _mm_set1_epi32(0x38800000));
    const __m128i tiny = _mm_cmplt_epi32(a, _mm_set1_epi32(0x33000000));
    needsScalar = _mm_or_si128(needsScalar, _mm_andnot_si128(tiny, small));
    const __m128i sign = _mm_and_si128(_mm_srli_epi32(i, 16), _mm_set1_epi32(0x8000));
    return _mm_andnot_si128(small, _mm_or_si128(r, sign));
}

// Packs two vectors of 16-bit results held in 32-bit lanes; the shifts
// sign-extend them so that the signed saturation keeps every pattern.
inline __m128i pack(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

bool floatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    __m128i overflow = _mm_setzero_si128();
    bool scalarOverflow = false;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m128i needsScalar = _mm_setzero_si128();
        const __m128i lo = halfBitsOfFloats(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)), needsScalar,
                                            overflow);
        const __m128i hi = halfBitsOfFloats(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 4)),
                                            needsScalar, overflow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), pack(lo, hi));
        if (_mm_movemask_epi8(needsScalar) != 0) {
            scalarOverflow |= portableFloatToHalf(in + k, 8, out + k);
        }
    }
    scalarOverflow |= portableFloatToHalf(in + k, n - k, out + k);
    return scalarOverflow || _mm_movemask_epi8(overflow) != 0;
}

} // namespace

const HalfArrayKernels sse2HalfArrayKernels = {halfToFloat, floatToHalf};

} // namespace TEV::detail
