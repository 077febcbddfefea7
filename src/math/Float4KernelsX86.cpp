// SPDX-License-Identifier: Apache-2.0
// The SSE forms and the processor test on x86: each form calls the fastest
// implementation this processor runs, chosen once at the first call. Built
// with the baseline instruction set.

#include <tev_core/math/Float4Kernels.h>

#include "math/Float4KernelSet.h"
#include "platform/CpuFeatures.h"

namespace TEV {

namespace {

// A function-local static: chosen at the first call, thread-safe, and nothing
// runs when the library is loaded.
const detail::Float4KernelSet& kernels() {
    static const detail::Float4KernelSet chosen = detail::float4KernelsFor(detail::cpuFeatures());
    return chosen;
}

} // namespace

// A fresh reading on every call, as documented; nothing cached.
bool SupportsSSE() { return detail::readCpuFeatures().sse2; }

void NormalizeSSE(float4* first, const float4* last) { kernels().normalize(first, last); }

void NormalizeFastSSE(float4* first, const float4* last) { kernels().normalizeFast(first, last); }

void HomogenizeSSE(float4* first, const float4* last) { kernels().homogenize(first, last); }

void TransformSSE(const float4x4& m, float4* first, const float4* last) { kernels().transform(m, first, last); }

} // namespace TEV
