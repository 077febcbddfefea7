// SPDX-License-Identifier: Apache-2.0
#include "HalfBenchF16C.h"

#include <immintrin.h>

namespace f16c {

// Round to nearest even, the hardware's own rule.
constexpr int kRounding = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

void perValueToFloat(const std::uint16_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // The 16 bits are zero-extended, so the three unused lanes convert as zeros and only the
        // lowest is kept.
        out[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(in[i])));
    }
}

void perValueToHalf(const float* in, std::uint16_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // Only the low 16 bits hold this value's half; 1.0f gives 0x3C00.
        out[i] = static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_cvtps_ph(_mm_set_ss(in[i]), kRounding)));
    }
}

void arrayToFloat(const std::uint16_t* in, float* out, std::size_t n) {
    // Each step reads and writes a full eight, so n = 12 would touch 16 elements of both arrays.
    for (std::size_t i = 0; i < n; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
    }
}

void arrayToHalf(const float* in, std::uint16_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) {
        // Ties go to the even half: 1 + 2^-11 becomes 1.0, and 65520 becomes infinity.
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), kRounding);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), h);
    }
}

} // namespace f16c
