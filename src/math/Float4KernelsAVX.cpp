// SPDX-License-Identifier: Apache-2.0
// The SSE forms two elements per instruction, for processors with AVX. This
// file alone is compiled with -mavx; nothing here may be reached before the
// library has seen AVX in the processor's features. So that no inline code of
// the library is ever compiled for AVX and shared with other files, it sees
// the elements and the matrix as plain data (math/Float4KernelSet.h).
//
// Every lane follows the order of operations of the 128-bit implementation:
// the same products, sums, compares, square roots, divisions and estimates,
// on the same operands, each rounded as the 128-bit instruction rounds it
// (the transform swaps the two operands of some sums, which changes no
// rounded result). The results are therefore those of the SSE implementation
// bit for bit, and the tests hold them to it. Fused multiply-adds are not
// used (they would round once where the SSE forms round twice).
//
// A 256-bit register holds two consecutive elements, one per 128-bit half;
// every shuffle here stays within its half. The block code it shares with
// the SSE implementation (math/Float4Blocks.h) is instantiated for this
// file's own lane type, so that its copies stay in this file. The 32-byte loads and stores are
// aligned: a range that starts between two 32-byte boundaries hands its first
// element to the SSE implementation, as it does the zero to seven elements
// left after the last whole block.

#include "math/Float4Blocks.h"
#include "math/Float4KernelSet.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace TEV::detail {

namespace {

struct Lanes {
    using V = __m256;
    static constexpr std::ptrdiff_t kPerRegister = 2;
    // Twice the SSE implementation's distance: at two elements per
    // instruction the loop runs at the speed of memory, and on large arrays
    // 2 KiB ahead measured 5-10 % short of an in-place pass where 4 KiB ahead
    // keeps up with it.
    static constexpr std::uintptr_t kPrefetchDistance = 4096;

    static V load(const Float4Data* p) { return _mm256_load_ps(p->c); }
    static void store(Float4Data* p, V v) { _mm256_store_ps(p->c, v); }
    static V set1(float f) { return _mm256_set1_ps(f); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V sqrt(V a) { return _mm256_sqrt_ps(a); }
    static V rsqrt(V a) { return _mm256_rsqrt_ps(a); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    // The predicates of the 128-bit compare instructions (ordered,
    // signalling), so even the raised conditions are the same.
    static V atLeast(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
    static V above(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
    static V bitAnd(V a, V b) { return _mm256_and_ps(a, b); }
    static V bitAndNot(V mask, V b) { return _mm256_andnot_ps(mask, b); }
    static V bitOr(V a, V b) { return _mm256_or_ps(a, b); }
    // Within each half, as the 128-bit forms do.
    static V interleaveLow(V a, V b) { return _mm256_unpacklo_ps(a, b); }
    static V interleaveHigh(V a, V b) { return _mm256_unpackhi_ps(a, b); }
    static V lowPairs(V a, V b) {
        return _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
    }
    static V highPairs(V a, V b) {
        return _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
    }
    // Lane k of each half in all four lanes of that half.
    template <int k>
    static V broadcast(V v) {
        return _mm256_permute_ps(v, _MM_SHUFFLE(k, k, k, k));
    }
};

namespace blocks = float4blocks;

// Runs wide over the elements from the first 32-byte boundary (the range's
// first element or its second) and narrow, the 128-bit kernel, over the
// element before it and over what wide leaves after its last whole block.
// The narrow kernel is called only for a part that is not empty: its set-up
// (the matrix's columns, for instance) is not free.
template <class Narrow, class Wide>
void withNarrowEnds(Float4Data* first, const Float4Data* last, Narrow narrow, Wide wide) {
    Float4Data* middle = first;
    if (middle != last && (reinterpret_cast<std::uintptr_t>(middle) & 31u) != 0) ++middle;
    if (first != middle) narrow(first, middle);
    Float4Data* const tail = wide(middle, last);
    if (tail != last) narrow(tail, last);
}

void normalizeAVX(Float4Data* first, const Float4Data* last) {
    withNarrowEnds(
        first, last, [](Float4Data* from, const Float4Data* to) { sse::normalize(from, to); },
        [](Float4Data* from, const Float4Data* to) { return blocks::normalizeBlocks<Lanes>(from, to); });
}

// The 256-bit estimate is the 128-bit one lane for lane on the processors
// this was measured on; a test compares the two over every float.
void normalizeFastAVX(Float4Data* first, const Float4Data* last) {
    withNarrowEnds(
        first, last, [](Float4Data* from, const Float4Data* to) { sse::normalizeFast(from, to); },
        [](Float4Data* from, const Float4Data* to) { return blocks::normalizeFastBlocks<Lanes>(from, to); });
}

void homogenizeAVX(Float4Data* first, const Float4Data* last) {
    withNarrowEnds(
        first, last, [](Float4Data* from, const Float4Data* to) { sse::homogenize(from, to); },
        [](Float4Data* from, const Float4Data* to) { return blocks::homogenizeBlocks<Lanes>(from, to); });
}

void transformAVX(const Float4x4Data& m, Float4Data* first, const Float4Data* last) {
    // Rotations instead of broadcasts: with v rotated by k lanes (lane i holds
    // v[(i + k) % 4]) and d_k holding m(i, (i + k) % 4) in lane i, the product
    // is p_((i + k) % 4) of row i, and three rotations serve where four
    // broadcasts did. Lane i then sums (p_i + p_(i+2)) + (p_(i+1) + p_(i+3)):
    // the pairs of (p_0 + p_2) + (p_1 + p_3), some with their operands
    // swapped, and a rounded sum does not depend on the order of its two
    // operands. Each half of a register holds one element.
    __m256 d[4];
    for (unsigned int k = 0; k < 4; ++k) {
        const __m128 dk = _mm_setr_ps(m.e[0 + k % 4], m.e[4 + (1 + k) % 4], m.e[8 + (2 + k) % 4],
                                      m.e[12 + (3 + k) % 4]);
        d[k] = _mm256_set_m128(dk, dk);
    }
    const __m256 d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3];
    const auto transformPair = [&](Float4Data* e) {
        const __m256 v = Lanes::load(e);
        const __m256 p0 = _mm256_mul_ps(v, d0);
        const __m256 p1 = _mm256_mul_ps(_mm256_permute_ps(v, _MM_SHUFFLE(0, 3, 2, 1)), d1);
        const __m256 p2 = _mm256_mul_ps(_mm256_permute_ps(v, _MM_SHUFFLE(1, 0, 3, 2)), d2);
        const __m256 p3 = _mm256_mul_ps(_mm256_permute_ps(v, _MM_SHUFFLE(2, 1, 0, 3)), d3);
        Lanes::store(e, _mm256_add_ps(_mm256_add_ps(p0, p2), _mm256_add_ps(p1, p3)));
    };
    const auto transformBlocks = [&](Float4Data* from, const Float4Data* to) {
        Float4Data* const end = blocks::blocksEnd<Lanes, 4>(from, to);
        for (Float4Data* p = from; p != end; p += 4) {
            blocks::prefetchLine<Lanes>(p);
            transformPair(p);
            transformPair(p + 2);
        }
        return end;
    };
    withNarrowEnds(
        first, last, [&m](Float4Data* from, const Float4Data* to) { sse::transform(m, from, to); }, transformBlocks);
}

} // namespace

const Float4Kernels avxFloat4Kernels = {normalizeAVX, normalizeFastAVX, homogenizeAVX, transformAVX};

} // namespace TEV::detail
