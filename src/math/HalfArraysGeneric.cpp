// SPDX-License-Identifier: Apache-2.0
// Processors without faster half array kernels: the portable ones serve.

#include "math/HalfArrays.h"

namespace TEV::detail {

const HalfArrayKernels* processorHalfArrayKernels(int) { return nullptr; }

} // namespace TEV::detail
