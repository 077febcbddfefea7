// SPDX-License-Identifier: Apache-2.0
#pragma once

// The F16C reference for float-to-half rounding, in its own translation unit
// compiled with -mf16c -mavx2. This header and that file share nothing inline
// with the rest of the tests, so no code built for those instructions can
// stand in for baseline code at link time.

#include <cstddef>
#include <cstdint>

namespace halfref {

// Whether the processor and the system support AVX2 and F16C.
bool f16cAvailable();

// out[k] = the half that rounding the float pattern first + k to nearest,
// ties away from zero, gives, for k < count (a multiple of 8). Lanes whose
// input is an infinity or a NaN hold no meaningful result.
void f16cHalfOfFloatBlock(std::uint32_t first, std::size_t count, std::uint16_t* out);

} // namespace halfref
