// SPDX-License-Identifier: Apache-2.0
// The peer passes; see Float4KernelsPeers.h. Built twice: here at the
// project's flags, and through Float4KernelsPeersAVX2.cpp with -mavx2.

#include "Float4KernelsPeers.h"

#include <Eigen/Dense>
#include <glm/glm.hpp>

namespace {

constexpr float kThreshold = 0x1p-23f;

glm::vec4* glmView(float* data) { return reinterpret_cast<glm::vec4*>(data); }

using EigenMap = Eigen::Map<Eigen::Matrix<float, 4, Eigen::Dynamic>, Eigen::Aligned16>;
using EigenConstMap = Eigen::Map<const Eigen::Matrix<float, 4, Eigen::Dynamic>, Eigen::Aligned16>;

Eigen::Index columns(std::size_t n) { return static_cast<Eigen::Index>(n); }

} // namespace

#if defined(__AVX2__)
namespace peers_avx2 {
#else
namespace peers {
#endif

__attribute__((flatten)) void glmNormalize(float* data, std::size_t n) {
    glm::vec4* v = glmView(data);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = glm::normalize(v[k]);
}

__attribute__((flatten)) void eigenNormalize(float* data, std::size_t n) {
    EigenMap(data, 4, columns(n)).colwise().normalize();
}

// Neither library has the operation; these are the loops a host would write,
// with the same test and the multiplication by the reciprocal.
__attribute__((flatten)) void glmHomogenize(float* data, std::size_t n) {
    glm::vec4* v = glmView(data);
    for (std::size_t k = 0; k < n; ++k) {
        if (v[k].w > kThreshold) v[k] *= 1.0f / v[k].w;
    }
}

__attribute__((flatten)) void eigenHomogenize(float* data, std::size_t n) {
    EigenMap a(data, 4, columns(n));
    for (Eigen::Index k = 0; k < a.cols(); ++k) {
        if (a(3, k) > kThreshold) a.col(k) *= 1.0f / a(3, k);
    }
}

__attribute__((flatten)) void glmTransform(const float* rows, float* data, std::size_t n) {
    glm::mat4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[j][i] = rows[4 * i + j]; // GLM indexes column first
    glm::vec4* v = glmView(data);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = m * v[k];
}

// Assigned in place, the product is evaluated into a temporary of the whole
// array first, since Eigen must assume the operands alias.
__attribute__((flatten)) void eigenTransformInPlace(const float* rows, float* data, std::size_t n) {
    const Eigen::Matrix4f m = Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(rows);
    EigenMap v(data, 4, columns(n));
    v = m * v;
}

__attribute__((flatten)) void eigenTransformOutOfPlace(const float* rows, const float* in, float* out,
                                                       std::size_t n) {
    const Eigen::Matrix4f m = Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(rows);
    EigenMap(out, 4, columns(n)).noalias() = m * EigenConstMap(in, 4, columns(n));
}

} // namespace peers or peers_avx2
