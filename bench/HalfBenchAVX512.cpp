// SPDX-License-Identifier: Apache-2.0
#include "HalfBenchF16C.h"

// g++ 12's 512-bit intrinsics start their results from a self-initialised
// placeholder, which its own uninitialised-use analysis then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace avx512 {

void arrayToFloat(const std::uint16_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16) {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm512_storeu_ps(out + i, _mm512_cvtph_ps(h));
    }
}

void arrayToHalf(const float* in, std::uint16_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16) {
        const __m256i h = _mm512_cvtps_ph(_mm512_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), h);
    }
}

} // namespace avx512
