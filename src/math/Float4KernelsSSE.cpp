// SPDX-License-Identifier: Apache-2.0
// The SSE forms four floats per instruction, for x86 processors (32- and
// 64-bit). Compiled with SSE2 enabled and nothing more; the rest of the library
// keeps the baseline instruction set.
//
// Each kernel handles four elements per iteration and the remaining zero to
// three one at a time. Four squared lengths or four reciprocals go through one
// packed square root or division; each lane rounds exactly as the scalar
// instruction would, so the per-element results are those of the one-element
// order of operations documented in the header. Tests hold every bit of them
// against a scalar model of that order.

#include "math/Float4Blocks.h"
#include "math/Float4KernelSet.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace TEV::detail {

namespace {

struct Lanes {
    using V = __m128;
    static constexpr std::ptrdiff_t kPerRegister = 1;
    static constexpr std::uintptr_t kPrefetchDistance = 2048;

    static V load(const Float4Data* p) { return _mm_load_ps(p->c); }
    static void store(Float4Data* p, V v) { _mm_store_ps(p->c, v); }
    static V set1(float f) { return _mm_set1_ps(f); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static V sqrt(V a) { return _mm_sqrt_ps(a); }
    static V rsqrt(V a) { return _mm_rsqrt_ps(a); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V atLeast(V a, V b) { return _mm_cmpge_ps(a, b); }
    static V above(V a, V b) { return _mm_cmpgt_ps(a, b); }
    static V bitAnd(V a, V b) { return _mm_and_ps(a, b); }
    static V bitAndNot(V mask, V b) { return _mm_andnot_ps(mask, b); }
    static V bitOr(V a, V b) { return _mm_or_ps(a, b); }
    // (a0, b0, a1, b1) and (a2, b2, a3, b3).
    static V interleaveLow(V a, V b) { return _mm_unpacklo_ps(a, b); }
    static V interleaveHigh(V a, V b) { return _mm_unpackhi_ps(a, b); }
    // (a0, a1, b0, b1) and (a2, a3, b2, b3).
    static V lowPairs(V a, V b) { return _mm_movelh_ps(a, b); }
    static V highPairs(V a, V b) { return _mm_movehl_ps(b, a); }
    // Through the integer shuffle, which leaves its source intact and so
    // needs no register copy; the lanes are only moved, never converted.
    template <int k>
    static V broadcast(V v) {
        return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(k, k, k, k)));
    }
};

namespace blocks = float4blocks;

// The squared length of one element, in every lane, summed as in a block.
__m128 squaredLength(__m128 v) {
    const __m128 q = _mm_mul_ps(v, v);
    const __m128 pairs = _mm_add_ps(q, _mm_movehl_ps(q, q)); // q0 + q2, q1 + q3
    return _mm_add_ps(Lanes::broadcast<1>(pairs), Lanes::broadcast<0>(pairs));
}

} // namespace

namespace sse {

void normalize(Float4Data* first, const Float4Data* last) {
    for (Float4Data* p = blocks::normalizeBlocks<Lanes>(first, last); p != last; ++p) {
        const __m128 v = Lanes::load(p);
        Lanes::store(p, _mm_mul_ps(v, blocks::normalizingScales<Lanes>(squaredLength(v))));
    }
}

void normalizeFast(Float4Data* first, const Float4Data* last) {
    for (Float4Data* p = blocks::normalizeFastBlocks<Lanes>(first, last); p != last; ++p) {
        const __m128 v = Lanes::load(p);
        Lanes::store(p, _mm_mul_ps(v, _mm_rsqrt_ps(squaredLength(v))));
    }
}

void homogenize(Float4Data* first, const Float4Data* last) {
    for (Float4Data* p = blocks::homogenizeBlocks<Lanes>(first, last); p != last; ++p) {
        const __m128 v = Lanes::load(p);
        const blocks::Reciprocals<Lanes> f = blocks::homogenizingReciprocals<Lanes>(Lanes::broadcast<3>(v));
        Lanes::store(p, blocks::homogenized<Lanes>(v, f.r, f.keep));
    }
}

void transform(const Float4x4Data& m, Float4Data* first, const Float4Data* last) {
    // The rows, read once, are turned into columns that stay in registers:
    // column j times v[j] holds p_j for all four rows at once.
    __m128 c0 = _mm_loadu_ps(m.e), c1 = _mm_loadu_ps(m.e + 4);
    __m128 c2 = _mm_loadu_ps(m.e + 8), c3 = _mm_loadu_ps(m.e + 12);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const auto transformed = [&](__m128 v) {
        const __m128 p0 = _mm_mul_ps(Lanes::broadcast<0>(v), c0);
        const __m128 p1 = _mm_mul_ps(Lanes::broadcast<1>(v), c1);
        const __m128 p2 = _mm_mul_ps(Lanes::broadcast<2>(v), c2);
        const __m128 p3 = _mm_mul_ps(Lanes::broadcast<3>(v), c3);
        return _mm_add_ps(_mm_add_ps(p0, p2), _mm_add_ps(p1, p3));
    };
    // Two elements a, b at a time: one shuffle gives (a_j, a_j, b_j, b_j), which
    // times (m(0,j), m(1,j), m(0,j), m(1,j)) and (m(2,j), m(3,j), m(2,j), m(3,j))
    // forms p_j of rows 0, 1 and of rows 2, 3 for both elements. One shuffle
    // per component instead of one per component and element.
    const __m128 h0 = _mm_movelh_ps(c0, c0), l0 = _mm_movehl_ps(c0, c0);
    const __m128 h1 = _mm_movelh_ps(c1, c1), l1 = _mm_movehl_ps(c1, c1);
    const __m128 h2 = _mm_movelh_ps(c2, c2), l2 = _mm_movehl_ps(c2, c2);
    const __m128 h3 = _mm_movelh_ps(c3, c3), l3 = _mm_movehl_ps(c3, c3);
    const auto transformPair = [&](Float4Data* e) {
        const __m128 a = Lanes::load(e), b = Lanes::load(e + 1);
        const __m128 x0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 x1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 x2 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 x3 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 top = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x0, h0), _mm_mul_ps(x2, h2)),
                                      _mm_add_ps(_mm_mul_ps(x1, h1), _mm_mul_ps(x3, h3)));
        const __m128 bottom = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x0, l0), _mm_mul_ps(x2, l2)),
                                         _mm_add_ps(_mm_mul_ps(x1, l1), _mm_mul_ps(x3, l3)));
        Lanes::store(e, _mm_movelh_ps(top, bottom));
        Lanes::store(e + 1, _mm_movehl_ps(bottom, top));
    };
    Float4Data* const end = blocks::blocksEnd<Lanes, 4>(first, last);
    Float4Data* p = first;
    for (; p != end; p += 4) {
        blocks::prefetchLine<Lanes>(p);
        transformPair(p);
        transformPair(p + 2);
    }
    for (; p != last; ++p)
        Lanes::store(p, transformed(Lanes::load(p)));
}

} // namespace sse

const Float4Kernels sse2Float4Kernels = {sse::normalize, sse::normalizeFast, sse::homogenize, sse::transform};

} // namespace TEV::detail
