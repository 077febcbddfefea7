// SPDX-License-Identifier: Apache-2.0
#pragma once

// Never installed: the library's own tests and benchmarks force an
// implementation of a kernel family through this; hosts only ask which half
// array implementation is in use (HalfArrayImplementationInUse).

#include <tev_core/Export.h>
#include <tev_core/math/Half.h>

namespace TEV::detail {

// The kernel families that choose an implementation at run time.
enum class KernelFamily : unsigned char { Float4, HalfArrays };

// The implementations of the SSE forms of the batch kernels. Higher
// enumerators are faster; the library uses the highest this build has and
// this processor runs.
enum class Float4Implementation : unsigned char { Portable, SSE2, AVX, NEON };

// Makes every later call of the family in the process use implementation
// (an enumerator of the family's enumeration, as an integer) and returns the
// implementation in use before, choosing it first if no call had. Returns -1
// and changes nothing when this build or this processor lacks it. Safe from
// any thread; calls racing each other each report one of the implementations
// in use around them. Exported, because the test programs link to the shared
// library, but no part of the documented interface.
TEV_API int forceKernelImplementation(KernelFamily family, int implementation) noexcept;

// The family of each implementation enumeration.
template <class Implementation>
struct FamilyOf;
template <>
struct FamilyOf<Float4Implementation> {
    static constexpr KernelFamily value = KernelFamily::Float4;
};
template <>
struct FamilyOf<HalfArrayImplementation> {
    static constexpr KernelFamily value = KernelFamily::HalfArrays;
};

// The typed form: true when impl is now in use, with the one used before in
// *previous when asked for.
template <class Implementation>
bool forceImplementation(Implementation impl, Implementation* previous = nullptr) noexcept {
    const int before = forceKernelImplementation(FamilyOf<Implementation>::value, static_cast<int>(impl));
    if (before < 0) return false;
    if (previous != nullptr) *previous = static_cast<Implementation>(before);
    return true;
}

// The half array implementation's hook before this one; it forwards to
// forceKernelImplementation and stays exported for the ABI of 1.0.
TEV_API bool forceHalfArrayImplementation(HalfArrayImplementation impl) noexcept;

} // namespace TEV::detail
