#pragma once

#include <tev_core/math/Vectors.h>
#include <tev_core/detail/Accumulate.h>

#include <ostream>

namespace TEV {

// Square float matrices of order N, row-major: element (r, c) is e[r * N + c].
// They apply to float vectors as column vectors. float2x2, float3x3 and
// float4x4 are the instances.
template <unsigned int N>
struct Matrix {
    static constexpr unsigned int rows = N;
    static constexpr unsigned int columns = N;
    static constexpr unsigned int size = N * N;

    float e[N * N];

    // The identity.
    constexpr Matrix() noexcept : e{} {
        for (unsigned int i = 0; i < N; ++i) e[i * N + i] = 1.0f;
    }

    // Every element, not only the diagonal, set to value.
    constexpr explicit Matrix(float value) noexcept : e{} {
        for (float& x : e) x = value;
    }

    // Row and column are not checked; both must be below N.
    float& operator()(unsigned int row, unsigned int column) noexcept { return e[row * N + column]; }
    const float& operator()(unsigned int row, unsigned int column) const noexcept {
        return e[row * N + column];
    }

    float* begin() noexcept { return e; }
    const float* begin() const noexcept { return e; }
    float* end() noexcept { return e + N * N; }
    const float* end() const noexcept { return e + N * N; }
};

using float2x2 = Matrix<2>;
using float3x3 = Matrix<3>;
using float4x4 = Matrix<4>;

// ---------------------------------------------------------------- element-wise

template <unsigned int N>
Matrix<N>& operator+=(Matrix<N>& a, const Matrix<N>& b) noexcept {
    for (unsigned int k = 0; k < N * N; ++k) a.e[k] += b.e[k];
    return a;
}
template <unsigned int N>
Matrix<N> operator+(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    Matrix<N> r(a);
    return r += b;
}
template <unsigned int N>
Matrix<N>& operator-=(Matrix<N>& a, const Matrix<N>& b) noexcept {
    for (unsigned int k = 0; k < N * N; ++k) a.e[k] -= b.e[k];
    return a;
}
template <unsigned int N>
Matrix<N> operator-(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    Matrix<N> r(a);
    return r -= b;
}
template <unsigned int N>
Matrix<N>& operator*=(Matrix<N>& m, float s) noexcept {
    for (float& x : m.e) x *= s;
    return m;
}
template <unsigned int N>
Matrix<N> operator*(float s, const Matrix<N>& m) noexcept {
    Matrix<N> r(m);
    return r *= s;
}

// ---------------------------------------------------------------- products

// Each element is a running sum under the dot-product rule of the vectors:
// exact products, double additions, rounded to float after every addition.
template <unsigned int N>
Matrix<N> operator*(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    Matrix<N> r(0.0f);
    for (unsigned int i = 0; i < N; ++i) {
        for (unsigned int j = 0; j < N; ++j) {
            float sum = 0.0f;
            for (unsigned int k = 0; k < N; ++k) sum = detail::accumulate(sum, a(i, k), b(k, j));
            r(i, j) = sum;
        }
    }
    return r;
}

// a becomes a * b; built in a temporary, so a *= a is the true square.
template <unsigned int N>
Matrix<N>& operator*=(Matrix<N>& a, const Matrix<N>& b) noexcept {
    a = a * b;
    return a;
}

template <unsigned int N>
Vector<float, N> operator*(const Matrix<N>& m, const Vector<float, N>& v) noexcept {
    Vector<float, N> r;
    for (unsigned int i = 0; i < N; ++i) {
        float sum = 0.0f;
        for (unsigned int k = 0; k < N; ++k) sum = detail::accumulate(sum, m(i, k), v[k]);
        r[i] = sum;
    }
    return r;
}

// ---------------------------------------------------------------- comparison

// Over the elements in storage order, exactly as for float vectors: a NaN
// element makes matrices unequal and never decides an ordering.
template <unsigned int N>
bool operator==(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    for (unsigned int k = 0; k < N * N; ++k) {
        if (!(a.e[k] == b.e[k])) return false;
    }
    return true;
}
template <unsigned int N>
bool operator!=(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return !(a == b);
}
template <unsigned int N>
bool operator<(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return detail::lexicographicOrder<float, N * N>(a.e, b.e) < 0;
}
template <unsigned int N>
bool operator>(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return detail::lexicographicOrder<float, N * N>(a.e, b.e) > 0;
}
template <unsigned int N>
bool operator<=(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return detail::lexicographicOrder<float, N * N>(a.e, b.e) <= 0;
}
template <unsigned int N>
bool operator>=(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return detail::lexicographicOrder<float, N * N>(a.e, b.e) >= 0;
}

// ---------------------------------------------------------------- text

// "[ [a, b], [c, d] ]" under the stream's current float formatting.
template <unsigned int N>
std::ostream& operator<<(std::ostream& os, const Matrix<N>& m) {
    os << "[ ";
    for (unsigned int i = 0; i < N; ++i) {
        if (i != 0) os << ", ";
        os << "[";
        for (unsigned int j = 0; j < N; ++j) {
            if (j != 0) os << ", ";
            os << m(i, j);
        }
        os << "]";
    }
    return os << " ]";
}

} // namespace TEV
