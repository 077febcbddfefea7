// SPDX-License-Identifier: Apache-2.0
#include <tev_core/math/Half.h>
#include "math/HalfArrays.h"
#include "math/KernelDispatch.h"
#include "math/KernelHook.h"

#include <cstring>

namespace TEV {

namespace detail {

// The one friend of half that reads its tables from outside the class.
struct HalfTables {
    static std::uint32_t floatBits(std::uint16_t h) noexcept { return half::toFloatTable[h].i; }
    static std::uint16_t exponentField(std::uint32_t bits) noexcept { return half::exponentTable[bits >> 23]; }
    static void raiseOverflow() noexcept { half::overflow(); }
};

void portableHalfToFloat(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    for (std::size_t k = 0; k < n; ++k) {
        std::uint16_t h;
        std::memcpy(&h, in + k, sizeof h);
        const std::uint32_t bits = HalfTables::floatBits(h);
        std::memcpy(out + k, &bits, sizeof bits);
    }
}

// The per-value conversion, with the overflow condition collected instead
// of raised. It tests the entry and then zero, which measured faster in this
// loop than the single comparison of half(float); the bits are the same.
bool portableFloatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    bool overflowed = false;
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t bits;
        std::memcpy(&bits, in + k, sizeof bits);
        const std::uint32_t e = HalfTables::exponentField(bits);
        std::uint16_t h;
        if (e != 0) {
            h = static_cast<std::uint16_t>(e + (((bits & 0x007FFFFFu) + 0x1000u) >> 13));
        } else if ((bits & 0x7FFFFFFFu) == 0) {
            h = 0;
        } else {
            h = halfBitsOfFloatSlow(bits, overflowed);
        }
        std::memcpy(out + k, &h, sizeof h);
    }
    return overflowed;
}

const HalfArrayKernels portableHalfArrayKernels = {portableHalfToFloat, portableFloatToHalf};

namespace {

using HA = HalfArrayImplementation;
using IS = InstructionSet;

// The implementations of the array conversions, the one preferred first; the
// names are those HalfArrayImplementationName documents.
constexpr KernelRow<HalfArrayKernels> halfArrayRows[] = {
    {HA::AVX512, "AVX-512+F16C", IS::AVX512F16C, TEV_X86_KERNELS(avx512HalfArrayKernels)},
    {HA::AVX2, "AVX2+F16C", IS::AVX2F16C, TEV_X86_KERNELS(avx2HalfArrayKernels)},
    {HA::SSE2, "SSE2", IS::SSE2, TEV_X86_KERNELS(sse2HalfArrayKernels)},
    {HA::NEON, "NEON", IS::NEON, TEV_AARCH64_KERNELS(neonHalfArrayKernels)},
    {HA::Portable, "portable", IS::Baseline, &portableHalfArrayKernels},
};
static_assert(wellFormed(halfArrayRows));

KernelChoice<HalfArrayKernels> halfArrayChoice{halfArrayRows};

} // namespace

template <>
int forceIn<KernelFamily::HalfArrays>(int implementation) noexcept {
    return halfArrayChoice.force(implementation);
}

} // namespace detail

void HalfToFloat(const half* first, const half* last, float* out) noexcept {
    detail::halfArrayChoice.kernels().toFloat(reinterpret_cast<const std::uint16_t*>(first),
                                              static_cast<std::size_t>(last - first),
                                              reinterpret_cast<std::uint32_t*>(out));
}

void FloatToHalf(const float* first, const float* last, half* out) noexcept {
    if (detail::halfArrayChoice.kernels().toHalf(reinterpret_cast<const std::uint32_t*>(first),
                                                 static_cast<std::size_t>(last - first),
                                                 reinterpret_cast<std::uint16_t*>(out))) {
        detail::HalfTables::raiseOverflow();
    }
}

HalfArrayImplementation HalfArrayImplementationInUse() noexcept {
    return static_cast<HalfArrayImplementation>(detail::halfArrayChoice.inUse());
}

const char* HalfArrayImplementationName(HalfArrayImplementation impl) noexcept {
    const char* name = detail::halfArrayChoice.name(static_cast<int>(impl));
    return name != nullptr ? name : "unknown";
}

} // namespace TEV
