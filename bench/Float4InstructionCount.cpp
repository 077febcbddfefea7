// SPDX-License-Identifier: Apache-2.0
// One call of a batch float4 kernel, or of Eigen's counterpart, for
// scripts/count-instructions.py, which runs this under qemu-user and counts
// the guest instructions executed.
//
//   float4_instruction_count <case> call|skip
//
// With "skip" the program does everything but the measured call; the
// results are folded to a checksum and printed as eight hex digits by
// straight-line code, the same instructions for every value.
//
// Cases: normalize, normalize-sse, normalize-fast-sse, homogenize,
// homogenize-sse, transform, transform-sse (the library's kernels) and
// eigen-normalize, eigen-transform (Eigen 3.4: colwise().normalize() and
// Matrix4f times the columns, the benchmark peers of Float4KernelsPeers.cpp)
// eigen-normalize-each, eigen-transform-each (the same one Vector4f at a
// time) and, on aarch64, neon-normalize-sse (an Advanced SIMD body of
// NormalizeSSE, counted to see whether it would pay).

#include <tev_core.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

constexpr std::size_t kElements = 8192;

using EigenMap = Eigen::Map<Eigen::Matrix<float, 4, Eigen::Dynamic>, Eigen::Aligned16>;

[[gnu::noinline]] void eigenNormalize(float* data, std::size_t n) {
    EigenMap(data, 4, static_cast<Eigen::Index>(n)).colwise().normalize();
}

[[gnu::noinline]] void eigenTransform(const float* rows, float* data, std::size_t n) {
    const Eigen::Matrix4f m = Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(rows);
    EigenMap v(data, 4, static_cast<Eigen::Index>(n));
    v = m * v;
}

// The same one vector at a time: Vector4f::normalize() and Matrix4f times
// Vector4f, the loops a host writes over its own array of vectors.
[[gnu::noinline]] void eigenNormalizeEach(float* data, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        Eigen::Map<Eigen::Vector4f, Eigen::Aligned16>(data + 4 * k).normalize();
    }
}

[[gnu::noinline]] void eigenTransformEach(const float* rows, float* data, std::size_t n) {
    const Eigen::Matrix4f m = Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(rows);
    for (std::size_t k = 0; k < n; ++k) {
        Eigen::Map<Eigen::Vector4f, Eigen::Aligned16> v(data + 4 * k);
        const Eigen::Vector4f r = m * v;
        v = r;
    }
}

#if defined(__aarch64__)
// What an Advanced SIMD body of NormalizeSSE would count, with the SSE
// form's operations in its order: the squares, (q0 + q2) and (q1 + q3) in
// one addition, their sum (the order of two operands does not change an
// IEEE sum; a NaN sum scales by 0 either way), the threshold tested before
// the root and the division so that neither raises anything the portable
// form does not. Two elements per round. Kept to show the figure, not used.
[[gnu::noinline]] void neonNormalizeSSE(float* data, std::size_t n) {
    const auto one = [](float* at) {
        const float32x4_t v = vld1q_f32(at);
        const float32x4_t q = vmulq_f32(v, v);
        const float32x2_t t = vadd_f32(vget_low_f32(q), vget_high_f32(q));
        const float s = vaddv_f32(t);
        float scale = 0.0f;
        if (s >= 0x1p-23f) {
            scale = 1.0f / std::sqrt(s);
        }
        vst1q_f32(at, vmulq_n_f32(v, scale));
    };
    for (std::size_t k = 0; k < n; k += 2) {
        one(data + 4 * k);
        one(data + 4 * k + 4);
    }
}
#endif

void printChecksum(std::uint32_t sum) {
    static const char digits[] = "0123456789abcdef";
    char text[9];
    for (int k = 0; k < 8; ++k) {
        text[k] = digits[(sum >> (28 - 4 * k)) & 0xF];
    }
    text[8] = '\n';
    if (write(1, text, sizeof text) != static_cast<ssize_t>(sizeof text)) {
        _exit(3);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::string what = argv[1];
    // Both words have four letters and are told apart by the first, so that
    // reading them costs the same.
    const char* mode = argv[2];
    const bool call = mode[0] == 'c';
    if (!((std::strcmp(mode, "call") == 0) | (std::strcmp(mode, "skip") == 0))) {
        return 2;
    }

    alignas(16) static float data[kElements * 4];
    std::uint32_t seed = 12345;
    for (std::size_t k = 0; k < kElements * 4; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const float unit = static_cast<float>(seed >> 8) * 0x1p-24f; // [0, 1)
        data[k] = k % 4 == 3 ? 0.5f + 1.5f * unit : 2.0f * unit - 1.0f;
    }
    float rows[16];
    for (int k = 0; k < 16; ++k) {
        rows[k] = static_cast<float>(k % 5) * 0.25f - 0.5f;
    }
    TEV::float4x4 m;
    for (unsigned int i = 0; i < 4; ++i) {
        for (unsigned int j = 0; j < 4; ++j) {
            m(i, j) = rows[4 * i + j];
        }
    }
    auto* first = reinterpret_cast<TEV::float4*>(data);
    const TEV::float4* last = first + kElements;

    bool handled = true;
    if (what == "normalize") {
        if (call) TEV::Normalize(first, last);
    } else if (what == "normalize-sse") {
        if (call) TEV::NormalizeSSE(first, last);
    } else if (what == "normalize-fast-sse") {
        if (call) TEV::NormalizeFastSSE(first, last);
    } else if (what == "homogenize") {
        if (call) TEV::Homogenize(first, last);
    } else if (what == "homogenize-sse") {
        if (call) TEV::HomogenizeSSE(first, last);
    } else if (what == "transform") {
        if (call) TEV::Transform(m, first, last);
    } else if (what == "transform-sse") {
        if (call) TEV::TransformSSE(m, first, last);
    } else if (what == "eigen-normalize") {
        if (call) eigenNormalize(data, kElements);
    } else if (what == "eigen-normalize-each") {
        if (call) eigenNormalizeEach(data, kElements);
    } else if (what == "eigen-transform-each") {
        if (call) eigenTransformEach(rows, data, kElements);
#if defined(__aarch64__)
    } else if (what == "neon-normalize-sse") {
        if (call) neonNormalizeSSE(data, kElements);
#endif
    } else if (what == "eigen-transform") {
        if (call) eigenTransform(rows, data, kElements);
    } else {
        handled = false;
    }
    if (!handled) {
        return 2;
    }
    std::uint32_t sum = 0;
    for (const float& f : data) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        sum = (sum << 1 | sum >> 31) ^ bits;
    }
    printChecksum(sum);
    return 0;
}
