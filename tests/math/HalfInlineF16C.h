// SPDX-License-Identifier: Apache-2.0
#pragma once

// The inline per-value conversions of <tev_core/math/Half.h> as a host built
// for F16C compiles them: HalfInlineF16C.cpp is built with -mf16c -mavx2 into
// a shared library of its own whose inline functions are hidden, so that its
// copies of half(float) and float(half) never stand in for the baseline ones
// of the test programs, nor theirs for its own.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define HALF_INLINE_F16C_ENTRY __declspec(dllexport)
#else
#define HALF_INLINE_F16C_ENTRY __attribute__((visibility("default")))
#endif

namespace halfinline {

// Whether this file was built for F16C (__F16C__ defined).
HALF_INLINE_F16C_ENTRY bool compiledWithF16C();

// out[k] = half(float pattern first + k).bits() for k < count, with the
// processor's exception flags cleared before; returns the flags (the low six
// bits of the control and status word) raised by the conversions.
HALF_INLINE_F16C_ENTRY unsigned int halvesOfFloats(std::uint32_t first, std::size_t count, std::uint16_t* out);

// flags[k] = the exception flags that half(float pattern first + k) raises by
// itself, for k < count.
HALF_INLINE_F16C_ENTRY void flagsOfEach(std::uint32_t first, std::size_t count, unsigned char* flags);

// out[h] = the pattern of float(half with pattern h) for all 65536 patterns;
// returns the exception flags raised, as above.
HALF_INLINE_F16C_ENTRY unsigned int floatsOfEveryHalf(std::uint32_t* out);

} // namespace halfinline
