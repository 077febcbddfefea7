// SPDX-License-Identifier: Apache-2.0
#pragma once

// The processor's own conversions, built with -mf16c -mavx2 in their own
// translation unit and called only after a run-time check of the processor
// (tests/support/ProcessorProbes.h). Nothing inline is shared with the rest of
// the benchmark.

#include <cstddef>
#include <cstdint>

namespace f16c {

// One value per instruction, as a scalar loop would use them.
void perValueToFloat(const std::uint16_t* in, float* out, std::size_t n);
void perValueToHalf(const float* in, std::uint16_t* out, std::size_t n);

// Eight values per instruction; n is a multiple of 8.
void arrayToFloat(const std::uint16_t* in, float* out, std::size_t n);
void arrayToHalf(const float* in, std::uint16_t* out, std::size_t n);

} // namespace f16c
