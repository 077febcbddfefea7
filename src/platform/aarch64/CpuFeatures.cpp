// SPDX-License-Identifier: Apache-2.0
// AArch64: the Advanced SIMD instructions belong to the architecture, so
// there is nothing to read.

#include "platform/CpuFeatures.h"

namespace TEV::detail {

CpuFeatures readCpuFeatures() noexcept {
    CpuFeatures f;
    f.neon = true;
    return f;
}

const CpuFeatures& cpuFeatures() noexcept {
    static const CpuFeatures features = readCpuFeatures();
    return features;
}

} // namespace TEV::detail
