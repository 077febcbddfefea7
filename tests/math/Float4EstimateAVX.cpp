// SPDX-License-Identifier: Apache-2.0
// The 256-bit reciprocal-square-root estimate, in a file of its own built
// with -mavx; called only after the processor's AVX support is checked.

#include "Float4EstimateAVX.h"

#include <immintrin.h>

#include <cstring>

void avxReciprocalSquareRootEstimates(const std::uint32_t* in, std::size_t n, std::uint32_t* out) {
    for (std::size_t k = 0; k + 8 <= n; k += 8) {
        __m256 v;
        std::memcpy(&v, in + k, sizeof v);
        const __m256 r = _mm256_rsqrt_ps(v);
        std::memcpy(out + k, &r, sizeof r);
    }
}
