// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// Batch kernels over the float4 range [first, last), rewriting each element in
/// place from first upward and touching nothing outside the range. Each comes
/// in a plain form built on the element operations of the vector and matrix
/// types, and in an SSE form that computes a whole element per instruction in
/// its own, documented order of operations; the two forms may differ in the
/// last bits. The library never chooses between them: a host asks SupportsSSE
/// and calls the form it wants. An empty range (first equal to last) writes
/// nothing. The kernels keep no state, so disjoint ranges may be processed on
/// several threads at once.
///
/// The plain forms need only the natural alignment of float4. The SSE forms use
/// aligned 16-byte loads and stores, so first must lie on a 16-byte boundary;
/// neither that nor the range (a whole number of elements, last not before
/// first) is checked. The matrix of a transform must not overlap the range.
///
/// Normalising and homogenising share one threshold, 2^-23 (the float machine
/// epsilon, bits 0x34000000).

#include <tev_core/Export.h>
#include <tev_core/math/Matrices.h>
#include <tev_core/math/Vectors.h>

namespace TEV {

/// \addtogroup kernels
/// @{

// On x86 the SSE forms have two implementations, chosen once, at the first
// call, from the processor's features: four floats per instruction with
// SSE2, and, where the processor and the operating system support AVX, two
// elements per instruction with aligned 32-byte accesses (an element left
// between 32-byte boundaries at either end goes through the 128-bit code).
// Every lane keeps the order of operations described here, so the results
// and the elements left unchanged are the same bit for bit whichever
// implementation runs.

/// normalize() of every element: a zero length leaves the element zero, and no
/// other threshold applies, so a tiny element is still scaled to about unit
/// length (less exactly once its squared length is subnormal); only a squared
/// length that rounds to 0 leaves it zero. A length that overflows gives zeros
/// (NaN where a component is infinite); a NaN component makes all four NaN.
TEV_API void Normalize(float4* first, const float4* last) noexcept;

/// Elements with w > 2^-23 get x, y, z divided by w and w = 1; others (w at or
/// below the threshold, negative, or NaN) are left unchanged. An infinite w
/// makes x, y, z zero (NaN where infinite) and w 1.
TEV_API void Homogenize(float4* first, const float4* last) noexcept;

/// Every element becomes m * v, the matrix-vector product of the matrix types:
/// each component a running sum over the row, rounded to float after each
/// step. NaNs spread as the arithmetic spreads them, through 0 * NaN too.
TEV_API void Transform(const float4x4& m, float4* first, const float4* last) noexcept;

/// True when the processor reports SSE2 (CPUID function 1, EDX bit 26), which
/// permits every SSE form. Asks the processor on every call; does not check
/// operating-system support for the register state. Always false off x86,
/// where the SSE forms still run, in plain arithmetic in the same order of
/// operations (the estimate of NormalizeFastSSE replaced by the rounded
/// reciprocal square root).
TEV_API bool SupportsSSE() noexcept;

/// Scales each element to unit length over all four components: with the
/// squares q, s = (q1 + q3) + (q0 + q2); if s >= 2^-23 the element is multiplied
/// by 1 / sqrt(s) (both correctly rounded), otherwise (also for a NaN s) by 0,
/// which keeps the sign of each component and leaves a NaN component NaN. An
/// s that overflows gives zeros (NaN where a component is infinite).
/// 16-byte aligned first required.
TEV_API void NormalizeSSE(float4* first, const float4* last) noexcept;

/// Multiplies each element by the processor's reciprocal-square-root estimate of
/// s (as in NormalizeSSE; relative error at most 1.5 * 2^-12), unrefined and
/// without a threshold: a zero element becomes four NaNs, and a subnormal s
/// counts as zero (infinity where a component is not zero, NaN where it is).
/// An infinite s gives zeros (NaN where a component is infinite); a NaN s,
/// four NaNs. 16-byte aligned first required.
TEV_API void NormalizeFastSSE(float4* first, const float4* last) noexcept;

/// Elements with w > 2^-23 have all four components, w included, multiplied by
/// the rounded reciprocal 1 / w, so w ends as 1 or the float just below it (an
/// infinite w makes x, y, z zero, NaN where infinite, and w NaN); others are
/// left unchanged, bit for bit, signalling NaNs included. 16-byte aligned
/// first required.
TEV_API void HomogenizeSSE(float4* first, const float4* last) noexcept;

/// Every element becomes m * v with single-precision products p_j = v[j] * m(i, j)
/// summed as (p_0 + p_2) + (p_1 + p_3); NaNs spread as in Transform. The matrix
/// needs no alignment. 16-byte aligned first required.
TEV_API void TransformSSE(const float4x4& m, float4* first, const float4* last) noexcept;

/// @}

} // namespace TEV
