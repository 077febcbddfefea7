// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the half array conversions; not installed.
//
// Each implementation of HalfToFloat and FloatToHalf is a pair of kernels on
// raw bit patterns, chosen through math/KernelDispatch.h. The kernels built for wider instruction sets live in
// their own translation units, compiled with just the flags they need; those
// files include this header only, so that no inline code of the library is
// ever compiled for instructions the processor may lack.

#include <cstddef>
#include <cstdint>

namespace TEV::detail {

// out[k] = the float pattern of the half pattern in[k], for k < n.
using HalfToFloatKernel = void (*)(const std::uint16_t* in, std::size_t n, std::uint32_t* out);

// out[k] = the half pattern of the float pattern in[k], for k < n. Raises no
// floating-point condition and leaves the caller's floating-point state as it
// was; returns whether some finite input overflowed to an infinity.
using FloatToHalfKernel = bool (*)(const std::uint32_t* in, std::size_t n, std::uint16_t* out);

struct HalfArrayKernels {
    HalfToFloatKernel toFloat;
    FloatToHalfKernel toHalf;
};

// The portable kernels: the per-value conversions in a loop. Every other
// implementation hands its remainders to these.
void portableHalfToFloat(const std::uint16_t* in, std::size_t n, std::uint32_t* out);
bool portableFloatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out);

// The conversion of one float pattern for the cases outside the inline fast
// path, without raising anything; sets overflowed when a finite input
// becomes an infinity.
std::uint16_t halfBitsOfFloatSlow(std::uint32_t bits, bool& overflowed);

// The implementations, which math/KernelDispatch.h chooses among: the
// portable kernels everywhere, the others in the builds for their processors.
extern const HalfArrayKernels portableHalfArrayKernels;
// Defined by the x86 kernel files, in x86 builds only.
extern const HalfArrayKernels sse2HalfArrayKernels;
extern const HalfArrayKernels avx2HalfArrayKernels;
extern const HalfArrayKernels avx512HalfArrayKernels;

// The F16C conversions of the AVX2 kernels around converting loops of the
// caller's, which the AVX-512 kernels share: the floating-point state, the
// chunks, and the remainder past the last multiple of 16 values. A loop
// converts n values (n a multiple of 16) with the instructions, as if every
// exception were masked. loop converts as the instructions do, quieting
// signalling NaNs, which the AVX2 pass then rewrites; loopAll, where not
// null, converts those right as well, and runs instead on the chunk where the
// first of them shows and on every chunk after it. Built with AVX2 and F16C,
// so called only where both run.
using HalfToFloatLoop = void (*)(const std::uint16_t* in, std::size_t n, std::uint32_t* out);
using FloatToHalfLoop = void (*)(const std::uint32_t* in, std::size_t n, std::uint16_t* out);
void f16cHalfToFloat(const std::uint16_t* in, std::size_t n, std::uint32_t* out, HalfToFloatLoop loop,
                     HalfToFloatLoop loopAll);
bool f16cFloatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out, FloatToHalfLoop loop,
                     FloatToHalfLoop loopAll);

// Defined by the Advanced SIMD kernel file, in aarch64 builds only.
extern const HalfArrayKernels neonHalfArrayKernels;

} // namespace TEV::detail
