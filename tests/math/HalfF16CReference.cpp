// SPDX-License-Identifier: Apache-2.0
#include "math/HalfF16CReference.h"

#include <immintrin.h>

namespace halfref {

// Rounding the magnitude toward zero gives the half just below it; the next
// pattern up is the other candidate (65536 stands in above 65504), and the
// magnitude is compared with their midpoint. The midpoint of two neighbouring
// halves has at most 12 significant bits, so the float arithmetic is exact.
void f16cHalfOfFloatBlock(std::uint32_t first, std::size_t count, std::uint16_t* out) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i magnitudeMask = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256 beyondLargest = _mm256_set1_ps(65536.0f);
    const __m256 halfOne = _mm256_set1_ps(0.5f);
    for (std::size_t k = 0; k < count; k += 8) {
        const __m256i bits = _mm256_add_epi32(
            _mm256_set1_epi32(static_cast<int>(first + static_cast<std::uint32_t>(k))), lanes);
        const __m256 a = _mm256_castsi256_ps(_mm256_and_si256(bits, magnitudeMask));
        const __m128i below = _mm256_cvtps_ph(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m128i above = _mm_add_epi16(below, _mm_set1_epi16(1));
        const __m256 lo = _mm256_cvtph_ps(below);
        const __m256 hi = _mm256_min_ps(_mm256_cvtph_ps(above), beyondLargest);
        const __m256 mid = _mm256_mul_ps(_mm256_add_ps(lo, hi), halfOne);
        const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(a, mid, _CMP_GE_OQ));
        const __m128i up16 = _mm_packs_epi32(_mm256_castsi256_si128(up), _mm256_extracti128_si256(up, 1));
        const __m128i magnitude = _mm_sub_epi16(below, up16);
        const __m256i sign32 = _mm256_srai_epi32(bits, 31);
        const __m128i sign16 = _mm_and_si128(
            _mm_packs_epi32(_mm256_castsi256_si128(sign32), _mm256_extracti128_si256(sign32, 1)),
            _mm_set1_epi16(static_cast<short>(0x8000)));
        // A magnitude that rounds to zero gives +0 whatever the sign.
        const __m128i isZero = _mm_cmpeq_epi16(magnitude, _mm_setzero_si128());
        const __m128i result = _mm_or_si128(magnitude, _mm_andnot_si128(isZero, sign16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), result);
    }
}

} // namespace halfref
