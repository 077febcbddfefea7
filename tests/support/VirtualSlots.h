// SPDX-License-Identifier: Apache-2.0
#pragma once

// The virtual-table slot a pointer to a virtual member function names, under
// the Itanium C++ ABI: hosts built against an older header call through fixed
// slots, so the layout is part of the interface. Such a pointer holds 1 + the
// slot's byte offset (on ARM the offset itself, the virtual flag moving to the
// adjustment word), and the two destructor entries take slots 0 and 1.

#include <cstddef>
#include <cstring>

#if defined(__GXX_ABI_VERSION)

namespace testsystem {

#if defined(__arm__) || defined(__aarch64__)
constexpr std::ptrdiff_t kVirtualTag = 0;
#else
constexpr std::ptrdiff_t kVirtualTag = 1;
#endif

template <class F>
std::ptrdiff_t slotOf(F member) {
    static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    return (words[0] - kVirtualTag) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

} // namespace testsystem

#endif
