// SPDX-License-Identifier: Apache-2.0
// The aarch64 half array kernels: Advanced SIMD is in every aarch64
// processor, so they are offered without asking the processor.

#include "math/HalfArrays.h"

namespace TEV::detail {

const HalfArrayKernels* processorHalfArrayKernels(int level) { return level == 3 ? &neonHalfArrayKernels : nullptr; }

} // namespace TEV::detail
