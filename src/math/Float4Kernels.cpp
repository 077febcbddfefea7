// SPDX-License-Identifier: Apache-2.0
#include <tev_core/math/Float4Kernels.h>

#include "math/Float4KernelSet.h"
#include "math/KernelDispatch.h"
#include "math/KernelHook.h"
#include "math/KernelThreshold.h"
#include "platform/CpuFeatures.h"

#include <cstddef>
#include <type_traits>

namespace TEV {

namespace detail {

namespace {

using F4 = Float4Implementation;
using IS = InstructionSet;

// The implementations of the SSE forms, the one preferred first.
constexpr KernelRow<Float4Kernels> float4Rows[] = {
    {F4::AVX, "AVX", IS::AVX, TEV_X86_KERNELS(avxFloat4Kernels)},
    {F4::SSE2, "SSE2", IS::SSE2, TEV_X86_KERNELS(sse2Float4Kernels)},
    {F4::NEON, "NEON", IS::NEON, TEV_AARCH64_KERNELS(neonFloat4Kernels)},
    {F4::Portable, "portable", IS::Baseline, &portableFloat4Kernels},
};
static_assert(wellFormed(float4Rows));

KernelChoice<Float4Kernels> float4Choice{float4Rows};

} // namespace

template <>
int forceIn<KernelFamily::Float4>(int implementation) noexcept {
    return float4Choice.force(implementation);
}

} // namespace detail

namespace {

// The kernels of the SSE forms see the elements and the matrix as plain
// data of the same layout.
static_assert(sizeof(float4) == sizeof(detail::Float4Data) && alignof(float4) == alignof(detail::Float4Data));
static_assert(std::is_standard_layout_v<float4> && offsetof(float4, x) == 0);
static_assert(sizeof(float4x4) == sizeof(detail::Float4x4Data) && alignof(float4x4) == alignof(detail::Float4x4Data));
static_assert(std::is_standard_layout_v<float4x4> && offsetof(float4x4, e) == 0);

detail::Float4Data* data(float4* p) { return reinterpret_cast<detail::Float4Data*>(p); }
const detail::Float4Data* data(const float4* p) { return reinterpret_cast<const detail::Float4Data*>(p); }
const detail::Float4x4Data& data(const float4x4& m) { return reinterpret_cast<const detail::Float4x4Data&>(m); }

} // namespace

void Normalize(float4* first, const float4* last) noexcept {
    for (float4* p = first; p != last; ++p)
        normalize(*p);
}

void Homogenize(float4* first, const float4* last) noexcept {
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

void Transform(const float4x4& m, float4* first, const float4* last) noexcept {
    for (float4* p = first; p != last; ++p)
        *p = m * *p;
}

// The SSE forms: each calls the fastest implementation this processor runs,
// chosen once, at the first call of any of them.

// A fresh reading on every call, as documented; nothing cached. False off x86.
bool SupportsSSE() noexcept { return detail::readCpuFeatures().sse2; }

void NormalizeSSE(float4* first, const float4* last) noexcept {
    detail::float4Choice.kernels().normalize(data(first), data(last));
}

void NormalizeFastSSE(float4* first, const float4* last) noexcept {
    detail::float4Choice.kernels().normalizeFast(data(first), data(last));
}

void HomogenizeSSE(float4* first, const float4* last) noexcept {
    detail::float4Choice.kernels().homogenize(data(first), data(last));
}

void TransformSSE(const float4x4& m, float4* first, const float4* last) noexcept {
    detail::float4Choice.kernels().transform(data(m), data(first), data(last));
}

} // namespace TEV
