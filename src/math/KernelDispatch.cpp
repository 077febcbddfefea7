// SPDX-License-Identifier: Apache-2.0
// The test hook, handing each family's requests to that family's forceIn.

#include "math/KernelHook.h"

#include <utility>

namespace TEV::detail {

namespace {

template <unsigned int... family>
int forceInFamily(unsigned int index, int implementation, std::integer_sequence<unsigned int, family...>) noexcept {
    using Force = int (*)(int) noexcept;
    // The pack expands to 0 up to kKernelFamilies - 1, so entry i is forceIn of the family
    // numbered i.
    constexpr Force forces[] = {forceIn<static_cast<KernelFamily>(family)>...};
    return forces[index](implementation);
}

} // namespace

int forceKernelImplementation(KernelFamily family, int implementation) noexcept {
    const auto index = static_cast<unsigned int>(family);
    // Guards the unchecked table lookup; a negative enumerator, wrapped to a large unsigned value,
    // is refused here too.
    if (index >= kKernelFamilies) return -1;
    return forceInFamily(index, implementation, std::make_integer_sequence<unsigned int, kKernelFamilies>{});
}

bool forceHalfArrayImplementation(HalfArrayImplementation impl) noexcept {
    // A successful KernelChoice::force returns the enumerator it replaced, which may be 0, so only
    // a negative result counts as refusal.
    return forceKernelImplementation(KernelFamily::HalfArrays, static_cast<int>(impl)) >= 0;
}

} // namespace TEV::detail
