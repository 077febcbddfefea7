// SPDX-License-Identifier: Apache-2.0
// SSE2 kernels for the half array conversions, built with -msse2 only.
// Every lane is converted inside the vector. Half to float is integer
// arithmetic and exact products, so it raises nothing and needs no rounding
// mode; float to half rounds its denormal range with one addition under a
// control word of its own.

#include "math/HalfArrays.h"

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

// Four float patterns to half magnitudes, sign left out, in 32-bit lanes.
// overflow collects the lanes where a finite input becomes an infinity.
inline __m128i halfMagnitudesOfFloats(__m128i i, __m128i& overflow) {
    const __m128i a = _mm_and_si128(i, _mm_set1_epi32(0x7FFFFFFF));
    // Normalized results: rebias, add half of the last kept bit and cut,
    // which rounds ties away from zero; a carry moves into the exponent.
    __m128i r = _mm_srli_epi32(_mm_add_epi32(a, _mm_set1_epi32(0x1000 - 0x38000000)), 13);
    // Below 2^-14: added to 0.5 the value lands in [0.5, 1), where the float
    // steps are the half's 2^-24, and the float pattern less that of 0.5 is
    // the half pattern. The lowest bit, set below every rounding position,
    // turns an exact tie into just above it, so that rounding to nearest
    // sends ties away from zero and no other value across a midpoint. (A
    // product landing among the float denormals would do the same in one
    // instruction less, but denormal results are slow on many processors.)
    const __m128i small = _mm_cmplt_epi32(a, _mm_set1_epi32(0x38800000));
    const __m128i denormal = _mm_sub_epi32(
        _mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(_mm_or_si128(a, _mm_set1_epi32(1))), _mm_set1_ps(0.5f))),
        _mm_set1_epi32(0x3F000000));
    r = _mm_or_si128(_mm_and_si128(small, denormal), _mm_andnot_si128(small, r));
    // From 65520 on: infinity; NaNs keep their leading payload bits, and a
    // payload only in the dropped bits becomes 1.
    const __m128i big = _mm_cmpgt_epi32(a, _mm_set1_epi32(0x477FEFFF));
    const __m128i nan = _mm_cmpgt_epi32(a, _mm_set1_epi32(0x7F800000));
    const __m128i payload = _mm_and_si128(_mm_srli_epi32(a, 13), _mm_set1_epi32(0x3FF));
    const __m128i lost = _mm_and_si128(_mm_cmpeq_epi32(payload, _mm_setzero_si128()), _mm_set1_epi32(1));
    const __m128i special = _mm_or_si128(_mm_set1_epi32(0x7C00), _mm_and_si128(nan, _mm_or_si128(payload, lost)));
    r = _mm_or_si128(_mm_and_si128(big, special), _mm_andnot_si128(big, r));
    const __m128i infOrNan = _mm_cmpgt_epi32(a, _mm_set1_epi32(0x7F7FFFFF));
    overflow = _mm_or_si128(overflow, _mm_andnot_si128(infOrNan, big));
    return r;
}

// Eight floats to halves. The magnitudes fit the signed saturation of the
// pack; the signs come from the top halves of the floats, and a result that
// rounded to zero is +0 whatever the sign.
inline __m128i halvesOfFloats(__m128i lo, __m128i hi, __m128i& overflow) {
    const __m128i magnitude = _mm_packs_epi32(halfMagnitudesOfFloats(lo, overflow),
                                              halfMagnitudesOfFloats(hi, overflow));
    __m128i sign = _mm_and_si128(_mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16)),
                                 _mm_set1_epi16(static_cast<short>(0x8000)));
    sign = _mm_andnot_si128(_mm_cmpeq_epi16(magnitude, _mm_setzero_si128()), sign);
    return _mm_or_si128(magnitude, sign);
}

// Control and status word for the call: round to nearest, every exception
// masked. The addition of the denormal range depends on it; the caller's
// word, with its flags, comes back at the end.
constexpr unsigned int kAllMaskedToNearest = 0x1F80;

bool floatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    __m128i overflow = _mm_setzero_si128();
    std::size_t k = 0;
    if (n >= 8) {
        const unsigned int saved = _mm_getcsr();
        _mm_setcsr(kAllMaskedToNearest);
        for (; k + 8 <= n; k += 8) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), halvesOfFloats(lo, hi, overflow));
        }
        _mm_setcsr(saved);
    }
    const bool tail = portableFloatToHalf(in + k, n - k, out + k);
    return tail || _mm_movemask_epi8(overflow) != 0;
}

} // namespace

const HalfArrayKernels sse2HalfArrayKernels = {halfToFloat, floatToHalf};

} // namespace TEV::detail
