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
// every shuffle here stays within its half. The 32-byte loads and stores are
// aligned: a range that starts between two 32-byte boundaries hands its first
// element to the SSE implementation, as it does the zero to seven elements
// left after the last whole block.

#include "math/Float4KernelSet.h"
#include "math/KernelThreshold.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace TEV::detail {

namespace {

// One cache line per four elements, asked for this far ahead (a hint, formed
// without pointer arithmetic, as in the SSE implementation). Twice the SSE
// implementation's distance: at two elements per instruction the loop runs
// at the speed of memory, and on large arrays 2 KiB ahead measured 5-10 %
// short of an in-place pass where 4 KiB ahead keeps up with it.
constexpr std::uintptr_t kPrefetchDistance = 4096;

inline void prefetch(const Float4Data* element) {
    // An address past the array is fine for a hint, but not as pointer
    // arithmetic, so it is formed as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(element) + kPrefetchDistance),
                 _MM_HINT_T0);
}

inline __m256 load(const Float4Data* p) { return _mm256_load_ps(p->c); }
inline void store(Float4Data* p, __m256 v) { _mm256_store_ps(p->c, v); }

// Lane k of each half in all four lanes of that half.
template <int k>
inline __m256 broadcast(__m256 v) {
    return _mm256_permute_ps(v, _MM_SHUFFLE(k, k, k, k));
}

// The 4 x 4 transpose within each half: afterwards a holds component 0 of
// the four elements that were in the low halves of a, b, c, d (and of those
// in the high halves), b component 1, and so on.
inline void transpose(__m256& a, __m256& b, __m256& c, __m256& d) {
    const __m256d ab0 = _mm256_castps_pd(_mm256_unpacklo_ps(a, b)), cd0 = _mm256_castps_pd(_mm256_unpacklo_ps(c, d));
    const __m256d ab1 = _mm256_castps_pd(_mm256_unpackhi_ps(a, b)), cd1 = _mm256_castps_pd(_mm256_unpackhi_ps(c, d));
    a = _mm256_castpd_ps(_mm256_unpacklo_pd(ab0, cd0));
    b = _mm256_castpd_ps(_mm256_unpackhi_pd(ab0, cd0));
    c = _mm256_castpd_ps(_mm256_unpacklo_pd(ab1, cd1));
    d = _mm256_castpd_ps(_mm256_unpackhi_pd(ab1, cd1));
}

// A block is eight elements in four registers, e0 e1 | e2 e3 | e4 e5 | e6 e7.
// The per-element factors of a block come in one register laid out as
// f0 f2 f4 f6 | f1 f3 f5 f7, so that broadcast<k> gives the factors of
// register k, each in its own half.
constexpr std::ptrdiff_t kBlock = 8;

struct Block {
    __m256 v0, v1, v2, v3;
};

inline Block loadBlock(const Float4Data* b) { return {load(b), load(b + 2), load(b + 4), load(b + 6)}; }

// Squared lengths of the eight elements: (q1 + q3) + (q0 + q2) with q = v * v.
inline __m256 squaredLengths(const Block& b) {
    __m256 q0 = _mm256_mul_ps(b.v0, b.v0), q1 = _mm256_mul_ps(b.v1, b.v1);
    __m256 q2 = _mm256_mul_ps(b.v2, b.v2), q3 = _mm256_mul_ps(b.v3, b.v3);
    transpose(q0, q1, q2, q3);
    return _mm256_add_ps(_mm256_add_ps(q1, q3), _mm256_add_ps(q0, q2));
}

// As in the SSE implementation: 1 / sqrt(s) where s >= threshold, else 0,
// with the root taken of the threshold in the lanes that fail. The compare
// predicates are those of the 128-bit compare instructions (ordered,
// signalling), so even the raised conditions are the same.
inline __m256 normalizingScales(__m256 s) {
    const __m256 threshold = _mm256_set1_ps(kKernelThreshold);
    const __m256 keep = _mm256_cmp_ps(s, threshold, _CMP_GE_OS);
    const __m256 root = _mm256_sqrt_ps(_mm256_max_ps(s, threshold));
    return _mm256_and_ps(keep, _mm256_div_ps(_mm256_set1_ps(1.0f), root));
}

struct Reciprocals {
    __m256 r, keep;
};

inline Reciprocals homogenizingReciprocals(__m256 w) {
    const __m256 threshold = _mm256_set1_ps(kKernelThreshold);
    __m256 keep = _mm256_cmp_ps(w, threshold, _CMP_GT_OS);
    // Hidden from the optimiser, as in the SSE implementation: the select
    // below must stay a bitwise choice, never v * (keep ? r : 1).
    __asm__("" : "+x"(keep));
    return {_mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(w, threshold)), keep};
}

// (w0 w2 w4 w6 | w1 w3 w5 w7) of a block.
inline __m256 wOf(const Block& b) {
    const __m256d w01 = _mm256_castps_pd(_mm256_unpackhi_ps(b.v0, b.v1));
    const __m256d w23 = _mm256_castps_pd(_mm256_unpackhi_ps(b.v2, b.v3));
    return _mm256_castpd_ps(_mm256_unpackhi_pd(w01, w23));
}

// v * r where keep is set, v itself elsewhere, bit for bit. A bitwise
// choice: g++ turns the blend instruction's intrinsic into a branch per lane.
inline __m256 homogenized(__m256 v, __m256 r, __m256 keep) {
    return _mm256_or_ps(_mm256_and_ps(keep, _mm256_mul_ps(v, r)), _mm256_andnot_ps(keep, v));
}

// [first, middle) is at most one element, after which the blocks start on a
// 32-byte boundary; [middle, tail) is whole blocks of n elements; [tail, last)
// is what remains. The 128-bit code is called only for a part that is not
// empty: its set-up (the matrix's columns, for instance) is not free.
struct Split {
    Float4Data* middle;
    Float4Data* tail;
};

Split split(Float4Data* first, const Float4Data* last, std::ptrdiff_t n) {
    Float4Data* middle = first;
    if (middle != last && (reinterpret_cast<std::uintptr_t>(middle) & 31u) != 0) ++middle;
    return {middle, middle + (last - middle) / n * n};
}

// The software pipeline of the SSE implementation, over blocks of eight: the
// factors of the next block are started before this block is finished.
template <class FactorsOf, class Apply>
void pipelinedBlocks(Float4Data* first, const Float4Data* last, FactorsOf factorsOf, Apply apply) {
    Float4Data* p = first;
    if (p == last) return;
    auto factors = factorsOf(loadBlock(p));
    for (; last - p > kBlock; p += kBlock) {
        prefetch(p);
        prefetch(p + 4);
        const auto next = factorsOf(loadBlock(p + kBlock));
        apply(p, factors);
        factors = next;
    }
    apply(p, factors);
}

void normalizeAVX(Float4Data* first, const Float4Data* last) {
    const Split s = split(first, last, kBlock);
    if (first != s.middle) sse::normalize(first, s.middle);
    const auto scalesOf = [](const Block& b) { return normalizingScales(squaredLengths(b)); };
    const auto scaleBlock = [](Float4Data* b, __m256 scale) {
        store(b, _mm256_mul_ps(load(b), broadcast<0>(scale)));
        store(b + 2, _mm256_mul_ps(load(b + 2), broadcast<1>(scale)));
        store(b + 4, _mm256_mul_ps(load(b + 4), broadcast<2>(scale)));
        store(b + 6, _mm256_mul_ps(load(b + 6), broadcast<3>(scale)));
    };
    pipelinedBlocks(s.middle, s.tail, scalesOf, scaleBlock);
    if (s.tail != last) sse::normalize(s.tail, last);
}

// The 256-bit estimate is the 128-bit one lane for lane on the processors
// this was measured on; a test compares the two over every float.
void normalizeFastAVX(Float4Data* first, const Float4Data* last) {
    const Split s = split(first, last, kBlock);
    if (first != s.middle) sse::normalizeFast(first, s.middle);
    for (Float4Data* p = s.middle; p != s.tail; p += kBlock) {
        prefetch(p);
        prefetch(p + 4);
        const Block b = loadBlock(p);
        const __m256 r = _mm256_rsqrt_ps(squaredLengths(b));
        store(p, _mm256_mul_ps(b.v0, broadcast<0>(r)));
        store(p + 2, _mm256_mul_ps(b.v1, broadcast<1>(r)));
        store(p + 4, _mm256_mul_ps(b.v2, broadcast<2>(r)));
        store(p + 6, _mm256_mul_ps(b.v3, broadcast<3>(r)));
    }
    if (s.tail != last) sse::normalizeFast(s.tail, last);
}

void homogenizeAVX(Float4Data* first, const Float4Data* last) {
    const Split s = split(first, last, kBlock);
    if (first != s.middle) sse::homogenize(first, s.middle);
    const auto reciprocalsOf = [](const Block& b) { return homogenizingReciprocals(wOf(b)); };
    const auto homogenizeBlock = [](Float4Data* b, const Reciprocals& f) {
        store(b, homogenized(load(b), broadcast<0>(f.r), broadcast<0>(f.keep)));
        store(b + 2, homogenized(load(b + 2), broadcast<1>(f.r), broadcast<1>(f.keep)));
        store(b + 4, homogenized(load(b + 4), broadcast<2>(f.r), broadcast<2>(f.keep)));
        store(b + 6, homogenized(load(b + 6), broadcast<3>(f.r), broadcast<3>(f.keep)));
    };
    pipelinedBlocks(s.middle, s.tail, reciprocalsOf, homogenizeBlock);
    if (s.tail != last) sse::homogenize(s.tail, last);
}

void transformAVX(const Float4x4Data& m, Float4Data* first, const Float4Data* last) {
    const Split s = split(first, last, 4);
    if (first != s.middle) sse::transform(m, first, s.middle);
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
        const __m256 v = load(e);
        const __m256 p0 = _mm256_mul_ps(v, d0);
        const __m256 p1 = _mm256_mul_ps(_mm256_permute_ps(v, _MM_SHUFFLE(0, 3, 2, 1)), d1);
        const __m256 p2 = _mm256_mul_ps(_mm256_permute_ps(v, _MM_SHUFFLE(1, 0, 3, 2)), d2);
        const __m256 p3 = _mm256_mul_ps(_mm256_permute_ps(v, _MM_SHUFFLE(2, 1, 0, 3)), d3);
        store(e, _mm256_add_ps(_mm256_add_ps(p0, p2), _mm256_add_ps(p1, p3)));
    };
    for (Float4Data* p = s.middle; p != s.tail; p += 4) {
        prefetch(p);
        transformPair(p);
        transformPair(p + 2);
    }
    if (s.tail != last) sse::transform(m, s.tail, last);
}

} // namespace

const Float4Kernels avxFloat4Kernels = {normalizeAVX, normalizeFastAVX, homogenizeAVX, transformAVX};

} // namespace TEV::detail
