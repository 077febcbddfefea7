// SPDX-License-Identifier: Apache-2.0
// Every kernel family's table of implementations, and the hook that forces
// one. An implementation that a target lacks has no kernels in its entry.

#include "math/KernelDispatch.h"

namespace TEV::detail {

namespace {

// Each entry at the index of its enumerator, and entry 0 present and
// runnable everywhere.
template <class Kernels, std::size_t N>
constexpr bool wellFormed(const KernelEntry<Kernels> (&table)[N]) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].implementation != static_cast<int>(i)) return false;
    }
    return table[0].needs == InstructionSet::Baseline && table[0].kernels != nullptr;
}

using F4 = Float4Implementation;
using HA = HalfArrayImplementation;
using IS = InstructionSet;

} // namespace

// The kernels of an entry that only x86 builds have.
#if defined(__x86_64__) || defined(__i386__)
#define TEV_X86_KERNELS(kernels) (&(kernels))
#else
#define TEV_X86_KERNELS(kernels) nullptr
#endif

constexpr KernelEntry<Float4Kernels> float4Table[] = {
    {F4::Portable, IS::Baseline, &portableFloat4Kernels},
    {F4::SSE2, IS::SSE2, TEV_X86_KERNELS(sse2Float4Kernels)},
    {F4::AVX, IS::AVX, TEV_X86_KERNELS(avxFloat4Kernels)},
};

constexpr KernelEntry<HalfArrayKernels> halfArrayTable[] = {
    {HA::Portable, IS::Baseline, &portableHalfArrayKernels},
    {HA::SSE2, IS::SSE2, TEV_X86_KERNELS(sse2HalfArrayKernels)},
    {HA::AVX2, IS::AVX2F16C, TEV_X86_KERNELS(avx2HalfArrayKernels)},
};

static_assert(wellFormed(float4Table) && wellFormed(halfArrayTable));

KernelChoice<Float4Kernels> float4Choice{float4Table};
KernelChoice<HalfArrayKernels> halfArrayChoice{halfArrayTable};

int forceKernelImplementation(KernelFamily family, int implementation) noexcept {
    switch (family) {
    case KernelFamily::Float4: return float4Choice.force(implementation);
    case KernelFamily::HalfArrays: return halfArrayChoice.force(implementation);
    }
    return -1;
}

bool forceHalfArrayImplementation(HalfArrayImplementation impl) noexcept {
    return forceKernelImplementation(KernelFamily::HalfArrays, static_cast<int>(impl)) >= 0;
}

} // namespace TEV::detail
