// SPDX-License-Identifier: Apache-2.0
// The x86 half array kernels, offered where the processor runs them. Built
// without instruction-set flags, like everything that runs before the
// processor is known.

#include "math/HalfArrays.h"
#include "platform/CpuFeatures.h"

namespace TEV::detail {

const HalfArrayKernels* processorHalfArrayKernels(int level) {
    const CpuFeatures& features = cpuFeatures();
    if (level == 2) {
        // avx2 and f16c count only where the system saves the 256-bit registers.
        return features.avx2 && features.f16c ? &avx2HalfArrayKernels : nullptr;
    }
    if (level == 1) {
        return features.sse2 ? &sse2HalfArrayKernels : nullptr;
    }
    return nullptr;
}

} // namespace TEV::detail
