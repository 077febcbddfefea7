// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a host would write with GLM or Eigen instead of the batch kernels, as
// whole passes over an array of n four-float elements (16-byte aligned).
// Float4KernelsPeers.cpp builds them at the project's flags into namespace
// peers, Float4KernelsPeersAVX2.cpp the same code with -mavx2 into namespace
// peers_avx2 (called only after a run-time check). Each pass inlines
// everything it calls, so no inline code of the peers is shared between the
// two builds. rows is a matrix row by row, as float4x4 stores it.

#include <cstddef>

namespace peers {
void glmNormalize(float* data, std::size_t n);
void eigenNormalize(float* data, std::size_t n);
void glmHomogenize(float* data, std::size_t n);
void eigenHomogenize(float* data, std::size_t n);
void glmTransform(const float* rows, float* data, std::size_t n);
void eigenTransformInPlace(const float* rows, float* data, std::size_t n);
void eigenTransformOutOfPlace(const float* rows, const float* in, float* out, std::size_t n);
} // namespace peers

namespace peers_avx2 {
void glmNormalize(float* data, std::size_t n);
void eigenNormalize(float* data, std::size_t n);
void glmHomogenize(float* data, std::size_t n);
void eigenHomogenize(float* data, std::size_t n);
void glmTransform(const float* rows, float* data, std::size_t n);
void eigenTransformInPlace(const float* rows, float* data, std::size_t n);
void eigenTransformOutOfPlace(const float* rows, const float* in, float* out, std::size_t n);
} // namespace peers_avx2
