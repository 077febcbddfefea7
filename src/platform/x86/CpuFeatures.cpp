// SPDX-License-Identifier: Apache-2.0
// Built without instruction-set flags: it runs before anything is known
// about the processor.

#include "platform/CpuFeatures.h"

#include <cpuid.h>

namespace TEV::detail {

CpuFeatures readCpuFeatures() noexcept {
    CpuFeatures f;
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return f;
    }
    f.sse2 = ((d >> 26) & 1u) != 0;
    const bool osxsave = ((c >> 27) & 1u) != 0;
    bool ymmSaved = false;
    bool zmmSaved = false;
    if (osxsave) {
        unsigned int xcr0 = 0, xcr0High = 0;
        __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        ymmSaved = (xcr0 & 0x6u) == 0x6u;
        // The opmask registers, the upper halves of zmm0-15 and zmm16-31.
        zmmSaved = ymmSaved && (xcr0 & 0xE0u) == 0xE0u;
    }
    f.avx = ymmSaved && ((c >> 28) & 1u) != 0;
    f.f16c = f.avx && ((c >> 29) & 1u) != 0;
    if (f.avx && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        f.avx2 = ((b >> 5) & 1u) != 0;
        f.avx512f = zmmSaved && ((b >> 16) & 1u) != 0;
        f.avx512dq = zmmSaved && ((b >> 17) & 1u) != 0;
        f.avx512bw = zmmSaved && ((b >> 30) & 1u) != 0;
        f.avx512vl = zmmSaved && ((b >> 31) & 1u) != 0;
    }
    return f;
}

const CpuFeatures& cpuFeatures() noexcept {
    // A function-local static: read at the first call, thread-safe, and
    // nothing runs when the library is loaded.
    static const CpuFeatures features = readCpuFeatures();
    return features;
}

} // namespace TEV::detail
