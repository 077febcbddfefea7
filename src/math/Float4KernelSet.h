// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the batch kernels; not installed.
//
// The SSE forms have one implementation per instruction set: portable code
// for every processor, and on x86 a 128-bit one built for SSE2 and a 256-bit
// one built for AVX, each in its own translation unit compiled with just
// that flag. Every x86 implementation gives the same results bit for bit, so
// the choice between them is one of speed only; math/KernelDispatch.h makes
// it. The files built with instruction-set flags include this header, the
// threshold and, on x86, the block templates of math/Float4Blocks.h, which
// they instantiate with lane types of their own; so the kernels see the
// elements as plain data and no inline code of the library shared between
// files is ever compiled for instructions the processor may lack.

namespace TEV::detail {

// The layout of float4 (x, y, z, w) and of float4x4 (row-major), which
// Float4Kernels.cpp checks against the real types.
struct Float4Data {
    float c[4];
};
struct Float4x4Data {
    float e[16];
};

using Float4Kernel = void (*)(Float4Data* first, const Float4Data* last);
using Float4TransformKernel = void (*)(const Float4x4Data& m, Float4Data* first, const Float4Data* last);

// One implementation of the four SSE forms.
struct Float4Kernels {
    Float4Kernel normalize;
    Float4Kernel normalizeFast;
    Float4Kernel homogenize;
    Float4TransformKernel transform;
};

// Element by element in plain float arithmetic, in the order of operations
// of the x86 forms; its estimate is the rounded 1 / sqrt.
extern const Float4Kernels portableFloat4Kernels;

// Four floats per instruction; needs SSE2. x86 builds only.
extern const Float4Kernels sse2Float4Kernels;

// Two elements per instruction; needs AVX (with the register state saved by
// the system). Each lane computes what the SSE2 implementation computes, in
// the same order of operations, and the rejected elements keep their bits.
// x86 builds only.
extern const Float4Kernels avxFloat4Kernels;

// Advanced SIMD, aarch64 builds only: the transform one element per
// instruction with the portable form's products and sums, the other three
// the portable kernels.
extern const Float4Kernels neonFloat4Kernels;

// The SSE2 kernels by name, for the wider implementations' heads and tails.
namespace sse {
void normalize(Float4Data* first, const Float4Data* last);
void normalizeFast(Float4Data* first, const Float4Data* last);
void homogenize(Float4Data* first, const Float4Data* last);
void transform(const Float4x4Data& m, Float4Data* first, const Float4Data* last);
} // namespace sse

} // namespace TEV::detail
