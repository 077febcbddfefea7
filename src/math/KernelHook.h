// SPDX-License-Identifier: Apache-2.0
#pragma once

// Never installed: the library's own tests and benchmarks force an
// implementation of a kernel family through this; hosts only ask which half
// array implementation is in use (HalfArrayImplementationInUse).

#include <tev_core/Export.h>
#include <tev_core/math/Half.h>

namespace TEV::detail {

// The kernel families that choose an implementation at run time, and their
// number. A new family is an enumerator here and its FamilyOf below; its own
// source file defines its table and its forceIn.
enum class KernelFamily : unsigned char { Float4, HalfArrays };
constexpr unsigned int kKernelFamilies = 2;

// The implementations of the SSE forms of the batch kernels. The values
// number them for the hook and say nothing of speed; the family's table
// (Float4Kernels.cpp) says which it prefers.
enum class Float4Implementation : unsigned char { Portable, SSE2, AVX, NEON };

// Makes every later call of the family in the process use implementation
// (an enumerator of the family's enumeration, as an integer) and returns the
// implementation in use before, choosing it first if no call had. Returns -1
// and changes nothing when this build or this processor lacks it. Safe from
// any thread; calls racing each other each report one of the implementations
// in use around them. Exported, because the test programs link to the shared
// library, but no part of the documented interface.
TEV_API int forceKernelImplementation(KernelFamily family, int implementation) noexcept;

// forceKernelImplementation for one family, defined beside the family's table.
template <KernelFamily family>
int forceIn(int implementation) noexcept;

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

// Forwards to forceKernelImplementation. Release 1.0 declared it only in a
// header it never installed, so no host can call it; it stays only because
// removing an exported symbol breaks the ABI.
TEV_API bool forceHalfArrayImplementation(HalfArrayImplementation impl) noexcept;

} // namespace TEV::detail
