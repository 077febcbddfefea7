// SPDX-License-Identifier: Apache-2.0
// The SSE forms on aarch64: TransformSSE in Advanced SIMD, four lanes of one
// element per instruction, with exactly the portable form's products and
// order of sums; no fused multiply-add, which would round once instead of
// twice. Normalising and homogenising stay portable: their Advanced SIMD
// forms, with the same operations, execute too many instructions to pay.
// Includes nothing of the library but the plain kernel types.

#include "math/Float4KernelSet.h"

#include <arm_neon.h>

namespace TEV::detail {

namespace {

// Four elements a round, so that the loop's own instructions are shared.
void transform(const Float4x4Data& m, Float4Data* first, const Float4Data* last) {
    // Column j holds m(0, j) .. m(3, j): lane i of column j times component j
    // of an element is the product that row i of the portable form takes.
    float32x4_t column[4];
    for (int j = 0; j < 4; ++j) {
        const float c[4] = {m.e[j], m.e[4 + j], m.e[8 + j], m.e[12 + j]};
        column[j] = vld1q_f32(c);
    }
    const auto one = [&column](float32x4_t v) {
        const float32x4_t p0 = vmulq_laneq_f32(column[0], v, 0);
        const float32x4_t p1 = vmulq_laneq_f32(column[1], v, 1);
        const float32x4_t p2 = vmulq_laneq_f32(column[2], v, 2);
        const float32x4_t p3 = vmulq_laneq_f32(column[3], v, 3);
        return vaddq_f32(vaddq_f32(p0, p2), vaddq_f32(p1, p3));
    };
    Float4Data* p = first;
    for (; last - p >= 4; p += 4) {
        const float32x4_t v0 = vld1q_f32(p[0].c), v1 = vld1q_f32(p[1].c);
        const float32x4_t v2 = vld1q_f32(p[2].c), v3 = vld1q_f32(p[3].c);
        vst1q_f32(p[0].c, one(v0));
        vst1q_f32(p[1].c, one(v1));
        vst1q_f32(p[2].c, one(v2));
        vst1q_f32(p[3].c, one(v3));
    }
    for (; p != last; ++p)
        vst1q_f32(p->c, one(vld1q_f32(p->c)));
}

// Named functions of this file rather than lambdas: a lambda in the
// initialiser of an external variable would be emitted as a weak symbol.
void normalize(Float4Data* first, const Float4Data* last) { portableFloat4Kernels.normalize(first, last); }
void normalizeFast(Float4Data* first, const Float4Data* last) { portableFloat4Kernels.normalizeFast(first, last); }
void homogenize(Float4Data* first, const Float4Data* last) { portableFloat4Kernels.homogenize(first, last); }

} // namespace

const Float4Kernels neonFloat4Kernels = {normalize, normalizeFast, homogenize, transform};

} // namespace TEV::detail
