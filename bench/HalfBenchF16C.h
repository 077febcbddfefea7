// SPDX-License-Identifier: Apache-2.0
#pragma once

// The processor's own conversions, built with -mf16c -mavx2 (and -mavx512f)
// in their own translation units and called only after a run-time check of the processor
// (tests/support/ProcessorProbes.h). Nothing inline is shared with the rest of
// the benchmark.

#include <cstddef>
#include <cstdint>

namespace f16c {

// One value per instruction, as a scalar loop would use them.
void perValueToFloat(const std::uint16_t* in, float* out, std::size_t n);
void perValueToHalf(const float* in, std::uint16_t* out, std::size_t n);

// What an inline form on the instruction that keeps the library's results
// would run per value, for comparison with the table form hosts get. Float
// to half: the array kernels' tie correction, -0 to +0 after, and
// signalling NaNs sent to rare (exceptions left as the instruction raises
// them: inexact, underflow). Half to float: signalling NaNs sent to rare,
// everything else through the instruction.
void exactPerValueToHalf(const float* in, std::uint16_t* out, std::size_t n, std::uint16_t (*rare)(std::uint32_t));
void exactPerValueToFloat(const std::uint16_t* in, float* out, std::size_t n, float (*rare)(std::uint16_t));

// Eight values per instruction; n is a multiple of 8.
void arrayToFloat(const std::uint16_t* in, float* out, std::size_t n);
void arrayToHalf(const float* in, std::uint16_t* out, std::size_t n);

} // namespace f16c

// The 512-bit forms, in HalfBenchAVX512.cpp, built with -mavx512f -mavx2
// -mf16c: sixteen values per instruction; n is a multiple of 16.
namespace avx512 {

void arrayToFloat(const std::uint16_t* in, float* out, std::size_t n);
void arrayToHalf(const float* in, std::uint16_t* out, std::size_t n);

} // namespace avx512
