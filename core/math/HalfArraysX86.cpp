// Processor features for the x86 half array kernels. Built without any
// instruction-set flags: it runs before anything is known about the processor.

#include "tev_core/math/internal/HalfArrays.h"

#include <cpuid.h>

namespace TEV::detail {

namespace {

bool hasAVX2AndF16C() {
    unsigned int a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) {
        return false;
    }
    const bool f16c = (c >> 29) & 1u, avx = (c >> 28) & 1u, osxsave = (c >> 27) & 1u;
    if (!(f16c && avx && osxsave)) {
        return false;
    }
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || ((b >> 5) & 1u) == 0) {
        return false;
    }
    // The system must save the upper halves of the vector registers.
    unsigned int xcr0, xcr0High;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    return (xcr0 & 0x6u) == 0x6u;
}

bool hasSSE2() {
    unsigned int a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && ((d >> 26) & 1u) != 0;
}

} // namespace

const HalfArrayKernels* processorHalfArrayKernels(int level) {
    if (level == 2) {
        return hasAVX2AndF16C() ? &avx2HalfArrayKernels : nullptr;
    }
    if (level == 1) {
        return hasSSE2() ? &sse2HalfArrayKernels : nullptr;
    }
    return nullptr;
}

} // namespace TEV::detail
