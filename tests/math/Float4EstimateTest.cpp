// SPDX-License-Identifier: Apache-2.0
// The AVX implementation of NormalizeFastSSE relies on the 256-bit estimate
// being the 128-bit one lane for lane. Checked here over every float bit
// pattern, in both halves of the register, against the SSE instruction.

#include "Float4EstimateAVX.h"
#include "support/ProcessorProbes.h"
#include "support/SweepStride.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <vector>

namespace {

// TEV_SWEEP_STRIDE=n checks every n-th block of floats only, as the other
// sweeps do on the emulated and secondary targets.
std::uint64_t sweepStride() {
    const std::uint64_t n = support::sweepStride();
    if (n > 1) std::cout << "TEV_SWEEP_STRIDE: checking every " << n << "th block of floats only\n";
    return n;
}

void sseEstimates(const std::uint32_t* in, std::size_t n, std::uint32_t* out) {
    for (std::size_t k = 0; k + 4 <= n; k += 4) {
        __m128 v;
        std::memcpy(&v, in + k, sizeof v);
        const __m128 r = _mm_rsqrt_ps(v);
        std::memcpy(out + k, &r, sizeof r);
    }
}

} // namespace

TEST(Float4Estimate, WideEstimateEqualsTheSSEEstimateForEveryFloat) {
    if (!cpusupport::hasAVX()) GTEST_SKIP() << "the processor (or its system) does not support AVX";
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<std::uint32_t> in(kChunk), swapped(kChunk), narrow(kChunk), wide(kChunk);
    std::uint64_t mismatches = 0;
    const std::uint64_t step = kChunk * sweepStride();
    for (std::uint64_t base = 0; base < (std::uint64_t{1} << 32); base += step) {
        for (std::size_t k = 0; k < kChunk; ++k) {
            in[k] = static_cast<std::uint32_t>(base + k);
            swapped[k] = static_cast<std::uint32_t>(base + (k ^ 4)); // the other half of the register
        }
        sseEstimates(in.data(), kChunk, narrow.data());
        for (const std::vector<std::uint32_t>* input : {&in, &swapped}) {
            avxReciprocalSquareRootEstimates(input->data(), kChunk, wide.data());
            for (std::size_t k = 0; k < kChunk; ++k) {
                const std::size_t at = input == &in ? k : (k ^ 4);
                if (wide[k] != narrow[at] && ++mismatches <= 10) {
                    ADD_FAILURE() << std::hex << "input 0x" << (*input)[k] << ": 256-bit 0x" << wide[k]
                                  << ", 128-bit 0x" << narrow[at] << " (lane " << std::dec << k % 8 << ")";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}
