// The SSE forms and the processor test, for x86 processors (32- and 64-bit).
// Compiled with SSE2 enabled and nothing more; the rest of the library keeps
// the baseline instruction set.
//
// Each kernel handles four elements per iteration and the remaining zero to
// three one at a time. Four squared lengths or four reciprocals go through one
// packed square root or division; each lane rounds exactly as the scalar
// instruction would, so the per-element results are those of the one-element
// order of operations documented in the header. Tests hold every bit of them
// against a scalar model of that order.

#include "core/math/Float4Kernels.h"

#include "core/math/detail/KernelThreshold.h"

#include <cpuid.h>
#include <emmintrin.h>

namespace TEV {

namespace {

constexpr unsigned int kSSE2Bit = 1u << 26;

inline __m128 load(const float4* p) { return _mm_load_ps(p->begin()); }
inline void store(float4* p, __m128 v) { _mm_store_ps(p->begin(), v); }

template <int k>
inline __m128 broadcast(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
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

// 1 / sqrt(s) where s >= threshold, else 0. Lanes that fail the test divide 1
// by 1 instead, so no division by zero is raised for them.
inline __m128 normalizingScales(__m128 s) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 keep = _mm_cmpge_ps(s, _mm_set1_ps(detail::kKernelThreshold));
    const __m128 root = _mm_sqrt_ps(select(keep, s, one));
    return _mm_and_ps(keep, _mm_div_ps(one, root));
}

// The reciprocal of w where w > threshold, else 1; the lanes that pass the
// test are set in keep.
inline __m128 homogenizingReciprocals(__m128 w, __m128& keep) {
    const __m128 one = _mm_set1_ps(1.0f);
    keep = _mm_cmpgt_ps(w, _mm_set1_ps(detail::kKernelThreshold));
    return _mm_div_ps(one, select(keep, w, one));
}

// v * r where keep is set, v itself elsewhere: an element that fails the
// test keeps its bits, signalling NaNs included.
inline __m128 homogenized(__m128 v, __m128 r, __m128 keep) { return select(keep, _mm_mul_ps(v, r), v); }

} // namespace

bool SupportsSSE() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (edx & kSSE2Bit) != 0;
}

void NormalizeSSE(float4* first, const float4* last) {
    float4* p = first;
    for (; last - p >= 4; p += 4) {
        const __m128 v0 = load(p), v1 = load(p + 1), v2 = load(p + 2), v3 = load(p + 3);
        const __m128 scale = normalizingScales(squaredLengths(v0, v1, v2, v3));
        store(p, _mm_mul_ps(v0, broadcast<0>(scale)));
        store(p + 1, _mm_mul_ps(v1, broadcast<1>(scale)));
        store(p + 2, _mm_mul_ps(v2, broadcast<2>(scale)));
        store(p + 3, _mm_mul_ps(v3, broadcast<3>(scale)));
    }
    for (; p != last; ++p) {
        const __m128 v = load(p);
        store(p, _mm_mul_ps(v, normalizingScales(squaredLength(v))));
    }
}

void NormalizeFastSSE(float4* first, const float4* last) {
    float4* p = first;
    for (; last - p >= 4; p += 4) {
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

void HomogenizeSSE(float4* first, const float4* last) {
    float4* p = first;
    for (; last - p >= 4; p += 4) {
        const __m128 v0 = load(p), v1 = load(p + 1), v2 = load(p + 2), v3 = load(p + 3);
        // (w0, w1, w2, w3) from the high halves of the four elements.
        const __m128 w = _mm_movehl_ps(_mm_unpackhi_ps(v2, v3), _mm_unpackhi_ps(v0, v1));
        __m128 keep;
        const __m128 r = homogenizingReciprocals(w, keep);
        store(p, homogenized(v0, broadcast<0>(r), broadcast<0>(keep)));
        store(p + 1, homogenized(v1, broadcast<1>(r), broadcast<1>(keep)));
        store(p + 2, homogenized(v2, broadcast<2>(r), broadcast<2>(keep)));
        store(p + 3, homogenized(v3, broadcast<3>(r), broadcast<3>(keep)));
    }
    for (; p != last; ++p) {
        const __m128 v = load(p);
        __m128 keep;
        const __m128 r = homogenizingReciprocals(broadcast<3>(v), keep);
        store(p, homogenized(v, r, keep));
    }
}

void TransformSSE(const float4x4& m, float4* first, const float4* last) {
    // The rows, read once, are turned into columns that stay in registers:
    // column j times v[j] holds p_j for all four rows at once.
    __m128 c0 = _mm_loadu_ps(&m(0, 0)), c1 = _mm_loadu_ps(&m(1, 0));
    __m128 c2 = _mm_loadu_ps(&m(2, 0)), c3 = _mm_loadu_ps(&m(3, 0));
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    for (float4* p = first; p != last; ++p) {
        const __m128 v = load(p);
        const __m128 p0 = _mm_mul_ps(broadcast<0>(v), c0);
        const __m128 p1 = _mm_mul_ps(broadcast<1>(v), c1);
        const __m128 p2 = _mm_mul_ps(broadcast<2>(v), c2);
        const __m128 p3 = _mm_mul_ps(broadcast<3>(v), c3);
        store(p, _mm_add_ps(_mm_add_ps(p0, p2), _mm_add_ps(p1, p3)));
    }
}

} // namespace TEV
