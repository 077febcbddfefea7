// SPDX-License-Identifier: Apache-2.0
// The SSE forms on processors without SSE. SupportsSSE says false there, so a
// host that asks first never calls them; they still give the results of the x86
// forms, element by element in the same order of operations, in plain float
// arithmetic (the library is compiled without contraction into fused
// multiply-adds). Built with the baseline instruction set, for every target.

#include <tev_core/math/Matrices.h>
#include <tev_core/math/Vectors.h>

#include "math/Float4KernelSet.h"
#include "math/KernelThreshold.h"

#include <cmath>
#include <limits>

namespace TEV::detail {

namespace {

float squaredLength(const float4& v) {
    const float q0 = v.x * v.x, q1 = v.y * v.y, q2 = v.z * v.z, q3 = v.w * v.w;
    return (q1 + q3) + (q0 + q2);
}

// Stands in for the processor's estimate: the rounded 1 / sqrt(s), well inside
// the estimate's error bound. Like the x86 estimate, it reads a subnormal s as
// zero and gives +infinity for it.
float reciprocalSquareRootEstimate(float s) {
    if (s < std::numeric_limits<float>::min()) return std::numeric_limits<float>::infinity();
    return static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
}

void scale(float4& v, float r) {
    v.x *= r;
    v.y *= r;
    v.z *= r;
    v.w *= r;
}

void normalizeElements(float4* first, const float4* last) {
    for (float4* p = first; p != last; ++p) {
        const float s = squaredLength(*p);
        scale(*p, s >= kKernelThreshold ? 1.0f / std::sqrt(s) : 0.0f);
    }
}

void normalizeFastElements(float4* first, const float4* last) {
    for (float4* p = first; p != last; ++p)
        scale(*p, reciprocalSquareRootEstimate(squaredLength(*p)));
}

void homogenizeElements(float4* first, const float4* last) {
    for (float4* p = first; p != last; ++p) {
        if (p->w > kKernelThreshold) scale(*p, 1.0f / p->w);
    }
}

void transformElements(const float4x4& m, float4* first, const float4* last) {
    float rows[4][4];
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 4; ++j)
            rows[i][j] = m(i, j);
    for (float4* p = first; p != last; ++p) {
        const float4 v = *p;
        float4 r;
        for (unsigned int i = 0; i < 4; ++i) {
            const float p0 = v.x * rows[i][0], p1 = v.y * rows[i][1];
            const float p2 = v.z * rows[i][2], p3 = v.w * rows[i][3];
            r[i] = (p0 + p2) + (p1 + p3);
        }
        *p = r;
    }
}

// The kernels see plain data; these are the same objects (the layouts are
// checked in Float4Kernels.cpp).
float4* elements(Float4Data* p) { return reinterpret_cast<float4*>(p); }
const float4* elements(const Float4Data* p) { return reinterpret_cast<const float4*>(p); }

} // namespace

const Float4Kernels portableFloat4Kernels = {
    [](Float4Data* first, const Float4Data* last) { normalizeElements(elements(first), elements(last)); },
    [](Float4Data* first, const Float4Data* last) { normalizeFastElements(elements(first), elements(last)); },
    [](Float4Data* first, const Float4Data* last) { homogenizeElements(elements(first), elements(last)); },
    [](const Float4x4Data& m, Float4Data* first, const Float4Data* last) {
        transformElements(reinterpret_cast<const float4x4&>(m), elements(first), elements(last));
    }};

} // namespace TEV::detail
