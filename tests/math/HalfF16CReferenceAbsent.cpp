// SPDX-License-Identifier: Apache-2.0
// Processors without F16C: f16cAvailable() is false there, so the sweep never
// calls the block reference.

#include "math/HalfF16CReference.h"

#include <cstdlib>

namespace halfref {

void f16cHalfOfFloatBlock(std::uint32_t, std::size_t, std::uint16_t*) { std::abort(); }

} // namespace halfref
