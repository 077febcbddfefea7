// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>

// out[k] = the 256-bit estimate of 1 / sqrt(in[k]), as float bit patterns, for
// k < n (n a multiple of 8). Needs AVX.
void avxReciprocalSquareRootEstimates(const std::uint32_t* in, std::size_t n, std::uint32_t* out);
