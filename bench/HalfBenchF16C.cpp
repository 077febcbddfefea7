// SPDX-License-Identifier: Apache-2.0
#include "HalfBenchF16C.h"

#include <immintrin.h>

#include <cstring>

namespace f16c {

// Round to nearest even, the hardware's own rule.
constexpr int kRounding = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// Each value sits in lane 0 of a zeroed vector, so the four-lane instruction does one useful
// conversion per pass.
void perValueToFloat(const std::uint16_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(in[i])));
    }
}

void perValueToHalf(const float* in, std::uint16_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_cvtps_ph(_mm_set_ss(in[i]), kRounding)));
    }
}

void exactPerValueToHalf(const float* in, std::uint16_t* out, std::size_t n, std::uint16_t (*rare)(std::uint32_t)) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        // Shifting out the sign puts signalling NaNs of both signs in 0xFF000002 to 0xFF7FFFFE;
        // infinity (0xFF000000) wraps to a huge difference and takes the normal path.
        std::memcpy(&bits, in + i, sizeof bits);
        // A signalling NaN: the instruction would quiet it.
        if (__builtin_expect((bits << 1) - 0xFF000002u < 0x7FFFFDu, 0)) {
            out[i] = rare(bits);
            continue;
        }
        __m128i x = _mm_castps_si128(_mm_set_ss(in[i]));
        // Fills the low byte with the inverted exponent, nonzero for finite input, so a tie lands
        // just above halfway: 0x3F801000 becomes 0x3F801080 and rounds to 0x3C01, not 0x3C00.
        // Infinity has no exponent bits to invert and stays intact.
        x = _mm_or_si128(x, _mm_srli_epi32(_mm_andnot_si128(x, _mm_set1_epi32(0x7F800000)), 23));
        __m128i h = _mm_cvtps_ph(_mm_castsi128_ps(x), _MM_FROUND_TO_NEAREST_INT);
        // The compare mask clears only a lane equal to 0x8000, including tiny negatives that
        // rounded to it.
        h = _mm_andnot_si128(_mm_cmpeq_epi16(h, _mm_set1_epi16(static_cast<short>(0x8000))), h);
        out[i] = static_cast<std::uint16_t>(_mm_extract_epi16(h, 0));
    }
}

void exactPerValueToFloat(const std::uint16_t* in, float* out, std::size_t n, float (*rare)(std::uint16_t)) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned int h = in[i];
        // Matches 0x7C01 to 0x7DFF; infinity wraps around and quiet NaNs start at 0x7E00.
        if (__builtin_expect((h & 0x7FFFu) - 0x7C01u < 0x1FFu, 0)) {
            out[i] = rare(in[i]);
            continue;
        }
        out[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(static_cast<int>(h))));
    }
}

// Neither buffer needs alignment, but n = 9 would touch 16 elements.
void arrayToFloat(const std::uint16_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
    }
}

// Unlike exactPerValueToHalf, ties go to even and -0 survives.
void arrayToHalf(const float* in, std::uint16_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) {
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), kRounding);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), h);
    }
}

} // namespace f16c
