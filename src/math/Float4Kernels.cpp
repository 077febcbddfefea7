// SPDX-License-Identifier: Apache-2.0
#include <tev_core/math/Float4Kernels.h>

#include "math/KernelThreshold.h"

namespace TEV {

void Normalize(float4* first, const float4* last) {
    for (float4* p = first; p != last; ++p)
        normalize(*p);
}

void Homogenize(float4* first, const float4* last) {
    for (float4* p = first; p != last; ++p) {
        const float w = p->w;
        // Written so that a NaN w fails the test and leaves the element alone.
        if (w > detail::kKernelThreshold) {
            p->x /= w;
            p->y /= w;
            p->z /= w;
            p->w = 1.0f;
        }
    }
}

void Transform(const float4x4& m, float4* first, const float4* last) {
    for (float4* p = first; p != last; ++p)
        *p = m * *p;
}

} // namespace TEV
