// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the batch kernels and their tests; not installed.
//
// On x86 the SSE forms have more than one implementation: the 128-bit one,
// built for SSE2, and a 256-bit one, built for AVX, in its own translation
// unit compiled with just that flag. Every implementation gives the same
// results bit for bit, so the choice between them is one of speed only. The
// library makes it once, from the processor's features; tests and benchmarks
// ask for each implementation by the features it needs.

#include <tev_core/math/Matrices.h>
#include <tev_core/math/Vectors.h>

#include "platform/CpuFeatures.h"

namespace TEV::detail {

using Float4Kernel = void (*)(float4* first, const float4* last);
using Float4TransformKernel = void (*)(const float4x4& m, float4* first, const float4* last);

// One implementation of the four SSE forms.
struct Float4KernelSet {
    const char* name;
    Float4Kernel normalize;
    Float4Kernel normalizeFast;
    Float4Kernel homogenize;
    Float4TransformKernel transform;
};

// Four floats per instruction; needs SSE2.
Float4KernelSet sseFloat4Kernels() noexcept;

// The same kernels by name, for the wider implementations' heads and tails.
namespace sse {
void normalize(float4* first, const float4* last);
void normalizeFast(float4* first, const float4* last);
void homogenize(float4* first, const float4* last);
void transform(const float4x4& m, float4* first, const float4* last);
} // namespace sse

// Two elements per instruction; needs AVX (with the register state saved by
// the system). Each lane computes what the SSE implementation computes, in
// the same order of operations, and the rejected elements keep their bits.
Float4KernelSet avxFloat4Kernels() noexcept;

// The fastest implementation that a processor with these features runs.
// The library calls it once, with cpuFeatures(); tests force a choice by
// passing features of their own.
Float4KernelSet float4KernelsFor(const CpuFeatures& features) noexcept;

} // namespace TEV::detail
