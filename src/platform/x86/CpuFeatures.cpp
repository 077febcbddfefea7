// SPDX-License-Identifier: Apache-2.0
// Built without instruction-set flags: it runs before anything is known
// about the processor. It only reads the words; decodeX86Features decides.

#include "platform/CpuFeatures.h"

#include <cpuid.h>

namespace TEV::detail {

CpuFeatures readCpuFeatures() noexcept {
    X86FeatureWords w;
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return decodeX86Features(w);
    }
    w.leaf1Ecx = c;
    w.leaf1Edx = d;
    // XGETBV faults unless the system has enabled it, which OSXSAVE says.
    if (((c >> 27) & 1u) != 0) {
        unsigned int xcr0High = 0;
        __asm__ volatile("xgetbv" : "=a"(w.xcr0), "=d"(xcr0High) : "c"(0));
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        w.leaf7Ebx = b;
    }
    return decodeX86Features(w);
}

const CpuFeatures& cpuFeatures() noexcept {
    // A function-local static: read at the first call, thread-safe, and
    // nothing runs when the library is loaded.
    static const CpuFeatures features = readCpuFeatures();
    return features;
}

} // namespace TEV::detail
