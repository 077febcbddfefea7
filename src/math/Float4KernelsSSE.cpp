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

#include "math/Float4KernelSet.h"
#include "math/KernelThreshold.h"

#include <emmintrin.h>

#include <cstdint>

namespace TEV::detail {

namespace {

// On large arrays the kernels run at the speed of memory only if loads are
// requested well before they are needed; the hardware prefetcher alone lets
// the core stall. A block of four elements is one cache line, so each block
// asks for the line this far ahead (a hint: it never faults, even past the
// end of the range, and the address is formed without pointer arithmetic).
constexpr std::uintptr_t kPrefetchDistance = 2048;

inline void prefetch(const Float4Data* block) {
    // An address past the array is fine for a hint, but not as pointer
    // arithmetic, so it is formed as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(block) + kPrefetchDistance),
                 _MM_HINT_T0);
}

inline __m128 load(const Float4Data* p) { return _mm_load_ps(p->c); }
inline void store(Float4Data* p, __m128 v) { _mm_store_ps(p->c, v); }

// Through the integer shuffle, which leaves its source intact and so needs no
// register copy; the lanes are only moved, never converted.
template <int k>
inline __m128 broadcast(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(k, k, k, k)));
}

// Bitwise choice, lane by lane: a where mask is set, b elsewhere.
inline __m128 select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Squared lengths of four elements, one per lane: with q = v * v, lane k is
// (q1 + q3) + (q0 + q2) of element k.
inline __m128 squaredLengths(__m128 v0, __m128 v1, __m128 v2, __m128 v3) {
    __m128 q0 = _mm_mul_ps(v0, v0), q1 = _mm_mul_ps(v1, v1);
    __m128 q2 = _mm_mul_ps(v2, v2), q3 = _mm_mul_ps(v3, v3);
    _MM_TRANSPOSE4_PS(q0, q1, q2, q3); // now q<j> holds component j of each element
    return _mm_add_ps(_mm_add_ps(q1, q3), _mm_add_ps(q0, q2));
}

// The same sum for one element, in every lane.
inline __m128 squaredLength(__m128 v) {
    const __m128 q = _mm_mul_ps(v, v);
    const __m128 pairs = _mm_add_ps(q, _mm_movehl_ps(q, q)); // q0 + q2, q1 + q3
    return _mm_add_ps(broadcast<1>(pairs), broadcast<0>(pairs));
}

// 1 / sqrt(s) where s >= threshold, else 0. Lanes that fail the test take the
// root of the threshold instead (maxps gives its second operand for a NaN), so
// no division by zero is raised for them and the root starts without waiting
// for the test.
inline __m128 normalizingScales(__m128 s) {
    const __m128 threshold = _mm_set1_ps(kKernelThreshold);
    const __m128 keep = _mm_cmpge_ps(s, threshold);
    const __m128 root = _mm_sqrt_ps(_mm_max_ps(s, threshold));
    return _mm_and_ps(keep, _mm_div_ps(_mm_set1_ps(1.0f), root));
}

// The reciprocals of four w and the lanes that pass the test. Lanes that fail
// divide by the threshold instead, so no division by zero is raised for them.
struct Reciprocals {
    __m128 r, keep;
};

inline Reciprocals homogenizingReciprocals(__m128 w) {
    const __m128 threshold = _mm_set1_ps(kKernelThreshold);
    __m128 keep = _mm_cmpgt_ps(w, threshold);
    // Hidden from the optimiser: seeing a compare-driven select of v * r and v,
    // clang rewrites it as v * (keep ? r : 1), which quiets signalling NaNs
    // (and flushes subnormals under DAZ) in the elements that must not change.
    __asm__("" : "+x"(keep));
    return {_mm_div_ps(_mm_set1_ps(1.0f), _mm_max_ps(w, threshold)), keep};
}

// v * r where keep is set, v itself elsewhere: an element that fails the
// test keeps its bits, signalling NaNs included.
inline __m128 homogenized(__m128 v, __m128 r, __m128 keep) { return select(keep, _mm_mul_ps(v, r), v); }

// Runs the four-element blocks of a kernel software-pipelined: the factors of
// the next block (a packed square root and division, or a division, both long)
// are started before the current block is finished, so that they overlap its
// work instead of waiting for the out-of-order window to reach them. Blocks
// are disjoint, so reading the next block before writing this one changes
// nothing. Returns the first element after the blocks.
template <class FactorsOf, class Apply>
Float4Data* pipelinedBlocks(Float4Data* first, const Float4Data* last, FactorsOf factorsOf, Apply apply) {
    Float4Data* p = first;
    if (last - p < 4) return p;
    auto factors = factorsOf(p);
    for (; last - p >= 8; p += 4) {
        prefetch(p);
        const auto next = factorsOf(p + 4);
        apply(p, factors);
        factors = next;
    }
    apply(p, factors);
    return p + 4;
}

} // namespace

namespace sse {

void normalize(Float4Data* first, const Float4Data* last) {
    const auto scalesOf = [](const Float4Data* b) {
        return normalizingScales(squaredLengths(load(b), load(b + 1), load(b + 2), load(b + 3)));
    };
    const auto scaleBlock = [](Float4Data* b, __m128 scale) {
        store(b, _mm_mul_ps(load(b), broadcast<0>(scale)));
        store(b + 1, _mm_mul_ps(load(b + 1), broadcast<1>(scale)));
        store(b + 2, _mm_mul_ps(load(b + 2), broadcast<2>(scale)));
        store(b + 3, _mm_mul_ps(load(b + 3), broadcast<3>(scale)));
    };
    for (Float4Data* p = pipelinedBlocks(first, last, scalesOf, scaleBlock); p != last; ++p) {
        const __m128 v = load(p);
        store(p, _mm_mul_ps(v, normalizingScales(squaredLength(v))));
    }
}

void normalizeFast(Float4Data* first, const Float4Data* last) {
    Float4Data* p = first;
    for (; last - p >= 4; p += 4) {
        prefetch(p);
        const __m128 v0 = load(p), v1 = load(p + 1), v2 = load(p + 2), v3 = load(p + 3);
        const __m128 r = _mm_rsqrt_ps(squaredLengths(v0, v1, v2, v3));
        store(p, _mm_mul_ps(v0, broadcast<0>(r)));
        store(p + 1, _mm_mul_ps(v1, broadcast<1>(r)));
        store(p + 2, _mm_mul_ps(v2, broadcast<2>(r)));
        store(p + 3, _mm_mul_ps(v3, broadcast<3>(r)));
    }
    for (; p != last; ++p) {
        const __m128 v = load(p);
        store(p, _mm_mul_ps(v, _mm_rsqrt_ps(squaredLength(v))));
    }
}

void homogenize(Float4Data* first, const Float4Data* last) {
    const auto reciprocalsOf = [](const Float4Data* b) {
        // (w0, w1, w2, w3) from the high halves of the four elements.
        const __m128 w01 = _mm_unpackhi_ps(load(b), load(b + 1)), w23 = _mm_unpackhi_ps(load(b + 2), load(b + 3));
        return homogenizingReciprocals(_mm_movehl_ps(w23, w01));
    };
    const auto homogenizeBlock = [](Float4Data* b, const Reciprocals& f) {
        store(b, homogenized(load(b), broadcast<0>(f.r), broadcast<0>(f.keep)));
        store(b + 1, homogenized(load(b + 1), broadcast<1>(f.r), broadcast<1>(f.keep)));
        store(b + 2, homogenized(load(b + 2), broadcast<2>(f.r), broadcast<2>(f.keep)));
        store(b + 3, homogenized(load(b + 3), broadcast<3>(f.r), broadcast<3>(f.keep)));
    };
    for (Float4Data* p = pipelinedBlocks(first, last, reciprocalsOf, homogenizeBlock); p != last; ++p) {
        const __m128 v = load(p);
        const Reciprocals f = homogenizingReciprocals(broadcast<3>(v));
        store(p, homogenized(v, f.r, f.keep));
    }
}

void transform(const Float4x4Data& m, Float4Data* first, const Float4Data* last) {
    // The rows, read once, are turned into columns that stay in registers:
    // column j times v[j] holds p_j for all four rows at once.
    __m128 c0 = _mm_loadu_ps(m.e), c1 = _mm_loadu_ps(m.e + 4);
    __m128 c2 = _mm_loadu_ps(m.e + 8), c3 = _mm_loadu_ps(m.e + 12);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const auto transformed = [&](__m128 v) {
        const __m128 p0 = _mm_mul_ps(broadcast<0>(v), c0);
        const __m128 p1 = _mm_mul_ps(broadcast<1>(v), c1);
        const __m128 p2 = _mm_mul_ps(broadcast<2>(v), c2);
        const __m128 p3 = _mm_mul_ps(broadcast<3>(v), c3);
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
        const __m128 a = load(e), b = load(e + 1);
        const __m128 x0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 x1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 x2 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 x3 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 top = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x0, h0), _mm_mul_ps(x2, h2)),
                                      _mm_add_ps(_mm_mul_ps(x1, h1), _mm_mul_ps(x3, h3)));
        const __m128 bottom = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x0, l0), _mm_mul_ps(x2, l2)),
                                         _mm_add_ps(_mm_mul_ps(x1, l1), _mm_mul_ps(x3, l3)));
        store(e, _mm_movelh_ps(top, bottom));
        store(e + 1, _mm_movehl_ps(bottom, top));
    };
    Float4Data* p = first;
    for (; last - p >= 4; p += 4) {
        prefetch(p);
        transformPair(p);
        transformPair(p + 2);
    }
    for (; p != last; ++p)
        store(p, transformed(load(p)));
}

} // namespace sse

const Float4Kernels sse2Float4Kernels = {sse::normalize, sse::normalizeFast, sse::homogenize, sse::transform};

} // namespace TEV::detail
