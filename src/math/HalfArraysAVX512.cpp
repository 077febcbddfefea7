// SPDX-License-Identifier: Apache-2.0
// AVX-512 kernels for the half array conversions, built with -mavx512f
// -mavx512bw -mavx512dq -mavx512vl -mavx2 -mf16c, and run only where the
// processor has all of them and the system saves the 512-bit registers.
//
// The same conversions as the AVX2 kernels, sixteen lanes to an instruction:
// where the processor has full-width AVX-512 units, the 512-bit conversion
// takes about as long as the 256-bit one, so values in cache convert at up to
// twice the rate. Everything around the loops (the floating-point state, the
// chunks, the remainder) is the AVX2 kernels' own, which are built for
// instructions these processors have too. Signalling NaNs need no second
// pass: the masks give a loop that converts them right as it goes, which the
// drivers switch to once the first of them shows.

#include "math/HalfArrays.h"

#include <immintrin.h>

#include <cstdint>

namespace TEV::detail {

namespace {

// Every lane. The zero-masked forms of the intrinsics take it, as the plain
// ones start their results from a placeholder that g++ 12 reports as read
// uninitialised; the compilers emit the plain instructions for it.
constexpr __mmask16 kAll = 0xFFFF;

// The loops run over a chunk of the drivers' (n a multiple of 16, at least
// 16) with their floats' side aligned on 64 bytes, as the loops take a fifth
// longer in cache when those accesses straddle cache lines: one unaligned
// step at the start, the aligned steps from the first boundary on, and one
// unaligned step ending at n. The values under both an unaligned step and an
// aligned one are converted twice, to the same results and flags; input and
// output never overlap.
template <class Step>
void alignedSteps(const std::uint32_t* floats, std::size_t n, Step step) {
    step(0);
    std::size_t k = ((64 - (reinterpret_cast<std::uintptr_t>(floats) & 63)) & 63) / 4;
    if (k == 0) k = 16;
    for (; k + 16 <= n; k += 16) {
        step(k);
    }
    if (k < n) step(n - 16);
}

// Sixteen halves to floats. With Signalling, the lanes whose half is a
// signalling NaN (magnitude 0x7C01 to 0x7DFF) lose the quiet bit the
// instruction set.
template <bool Signalling>
void halfToFloatLoop(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    const __m256i magnitude = _mm256_set1_epi16(0x7FFF);
    const __m256i first = _mm256_set1_epi16(0x7C01);
    const __m256i span = _mm256_set1_epi16(0x7DFF - 0x7C01);
    const __m512i quietBit = _mm512_set1_epi32(0x00400000);
    alignedSteps(out, n, [&](std::size_t k) {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        __m512i f = _mm512_castps_si512(_mm512_maskz_cvtph_ps(kAll, h));
        if (Signalling) {
            const __m256i d = _mm256_sub_epi16(_mm256_and_si256(h, magnitude), first);
            f = _mm512_mask_andnot_epi32(f, _mm256_cmple_epu16_mask(d, span), quietBit, f);
        }
        _mm512_storeu_si512(out + k, f);
    });
}

// Sixteen floats to halves. Rounds to nearest with ties away from zero, as
// the AVX2 loop does: the inverted exponent field in the lowest bits of every
// finite float puts each tie just above its midpoint, and leaves infinities
// and NaNs alone. One ternary-logic instruction merges it: (~(f >> 23) &
// 0xFF) | f, where the shifted sign bit falls outside the mask.
//
// With Signalling, the lanes whose float is a signalling NaN take the payload
// rule from what the instruction made of them (sign, 0x7E00 and the nine
// payload bits below the quiet one): the quiet bit off, and a payload of 1
// where those nine are zero, which max(h & 0xFDFF, sign | 0x7C01) gives at
// once.
template <bool Signalling>
void floatToHalfLoop(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    // Truth tables of the ternary-logic instruction over a 0xF0, b 0xCC, c 0xAA.
    constexpr int kNotAAndBOrC = (~0xF0 & 0xCC) | 0xAA;
    constexpr int kAAndBOrC = (0xF0 & 0xCC) | 0xAA;
    // The value class of signalling NaNs.
    constexpr int kSignallingNaN = 0x80;
    const __m512i exponentMask = _mm512_set1_epi32(0xFF);
    const __m256i signBit = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i notQuiet = _mm256_set1_epi16(static_cast<short>(0xFDFF));
    const __m256i leastNaN = _mm256_set1_epi16(0x7C01);
    alignedSteps(in, n, [&](std::size_t k) {
        const __m512i f = _mm512_loadu_si512(in + k);
        const __m512i tied = _mm512_ternarylogic_epi32(_mm512_maskz_srli_epi32(kAll, f, 23), exponentMask, f,
                                                       kNotAAndBOrC);
        __m256i h = _mm512_maskz_cvtps_ph(kAll, _mm512_castsi512_ps(tied), _MM_FROUND_TO_NEAREST_INT);
        // A result that rounded to zero is +0 whatever the sign.
        h = _mm256_andnot_si256(_mm256_cmpeq_epi16(h, signBit), h);
        if (Signalling) {
            h = _mm256_mask_max_epu16(h, _mm512_fpclass_ps_mask(_mm512_castsi512_ps(f), kSignallingNaN),
                                      _mm256_and_si256(h, notQuiet),
                                      _mm256_ternarylogic_epi32(h, signBit, leastNaN, kAAndBOrC));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), h);
    });
}

void halfToFloat(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    f16cHalfToFloat(in, n, out, halfToFloatLoop<false>, halfToFloatLoop<true>);
}

bool floatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    return f16cFloatToHalf(in, n, out, floatToHalfLoop<false>, floatToHalfLoop<true>);
}

} // namespace

const HalfArrayKernels avx512HalfArrayKernels = {halfToFloat, floatToHalf};

} // namespace TEV::detail
