// SPDX-License-Identifier: Apache-2.0
// Processors without features the library uses: every field stays false.

#include "platform/CpuFeatures.h"

namespace TEV::detail {

CpuFeatures readCpuFeatures() noexcept { return CpuFeatures{}; }

const CpuFeatures& cpuFeatures() noexcept {
    static const CpuFeatures features{};
    return features;
}

} // namespace TEV::detail
