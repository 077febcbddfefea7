// Processors without faster half array kernels: the portable ones serve.

#include "core/math/detail/HalfArrays.h"

namespace TEV::detail {

const HalfArrayKernels* processorHalfArrayKernels(int) {
    return nullptr;
}

} // namespace TEV::detail
