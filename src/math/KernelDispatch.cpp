// SPDX-License-Identifier: Apache-2.0
// Every kernel family's table of implementations, and the hook that forces
// one. An implementation that a target lacks has no kernels in its entry; one
// that a processor runs without a run-time test (NEON on AArch64) needs an
// instruction set whose feature that target's CpuFeatures.cpp always sets.

#include "math/KernelDispatch.h"

namespace TEV::detail {

namespace {

// Each entry at the index of its enumerator, and entry 0 runnable everywhere
// (that its kernels exist on every target the table says by naming them
// without a TEV_*_KERNELS condition; an address compared with null is no
// constant expression to g++ under the undefined-behaviour sanitizer).
template <class Kernels, std::size_t N>
constexpr bool wellFormed(const KernelEntry<Kernels> (&table)[N]) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].implementation != static_cast<int>(i)) return false;
    }
    return table[0].needs == InstructionSet::Baseline;
}

using F4 = Float4Implementation;
using HA = HalfArrayImplementation;
using IS = InstructionSet;

} // namespace

// The kernels of the entries that only some processors' builds have.
#if defined(__x86_64__) || defined(__i386__)
#define TEV_X86_KERNELS(kernels) (&(kernels))
#else
#define TEV_X86_KERNELS(kernels) nullptr
#endif
#if defined(__aarch64__)
#define TEV_AARCH64_KERNELS(kernels) (&(kernels))
#else
#define TEV_AARCH64_KERNELS(kernels) nullptr
#endif

constexpr KernelEntry<Float4Kernels> float4Table[] = {
    {F4::Portable, IS::Baseline, &portableFloat4Kernels},
    {F4::SSE2, IS::SSE2, TEV_X86_KERNELS(sse2Float4Kernels)},
    {F4::AVX, IS::AVX, TEV_X86_KERNELS(avxFloat4Kernels)},
    {F4::NEON, IS::NEON, TEV_AARCH64_KERNELS(neonFloat4Kernels)},
};

constexpr KernelEntry<HalfArrayKernels> halfArrayTable[] = {
    {HA::Portable, IS::Baseline, &portableHalfArrayKernels},
    {HA::SSE2, IS::SSE2, TEV_X86_KERNELS(sse2HalfArrayKernels)},
    {HA::AVX2, IS::AVX2F16C, TEV_X86_KERNELS(avx2HalfArrayKernels)},
    {HA::NEON, IS::NEON, TEV_AARCH64_KERNELS(neonHalfArrayKernels)},
    {HA::AVX512, IS::AVX512F16C, TEV_X86_KERNELS(avx512HalfArrayKernels)},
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
