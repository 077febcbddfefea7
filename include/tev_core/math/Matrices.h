// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// Square float matrices of order 2, 3 and 4, their arithmetic and their
/// products with float vectors.

#include <tev_core/math/Vectors.h>
#include <tev_core/detail/Accumulate.h>

#include <ostream>

namespace TEV {

/// \addtogroup vectors
/// @{

/// Square float matrices of order N, row-major: element (r, c) is e[r * N + c].
/// They apply to float vectors as column vectors. float2x2, float3x3 and
/// float4x4 are the instances.
template <unsigned int N>
struct Matrix {
    /// N, the number of rows.
    static constexpr unsigned int rows = N;
    /// N, the number of columns.
    static constexpr unsigned int columns = N;
    /// N * N, the number of elements.
    static constexpr unsigned int size = N * N;

    /// The elements in row-major order, public like a vector's components.
    float e[N * N];

    /// The identity.
    constexpr Matrix() noexcept : e{} {
        for (unsigned int i = 0; i < N; ++i)
            e[i * N + i] = 1.0f;
    }

    /// Every element, not only the diagonal, set to value.
    constexpr explicit Matrix(float value) noexcept : e{} {
        for (float& x : e)
            x = value;
    }

    /// Element (row, column). Row and column are not checked; both must be below N.
    float& operator()(unsigned int row, unsigned int column) noexcept { return e[row * N + column]; }
    /// Element (row, column). Row and column are not checked; both must be below N.
    const float& operator()(unsigned int row, unsigned int column) const noexcept { return e[row * N + column]; }

    /// The first element, (0, 0); the elements follow in row-major order.
    float* begin() noexcept { return e; }
    /// The first element, (0, 0); the elements follow in row-major order.
    const float* begin() const noexcept { return e; }
    /// One past the last element; not to be dereferenced.
    float* end() noexcept { return e + N * N; }
    /// One past the last element; not to be dereferenced.
    const float* end() const noexcept { return e + N * N; }
};

/// The 2 x 2 float matrix, the one region transforms take.
using float2x2 = Matrix<2>;
/// The 3 x 3 float matrix.
using float3x3 = Matrix<3>;
/// The 4 x 4 float matrix.
using float4x4 = Matrix<4>;

// ---------------------------------------------------------------- element-wise

/// Adds b to a element by element, in float, and returns a.
template <unsigned int N>
Matrix<N>& operator+=(Matrix<N>& a, const Matrix<N>& b) noexcept {
    for (unsigned int k = 0; k < N * N; ++k)
        a.e[k] += b.e[k];
    return a;
}
/// The element-wise sum.
template <unsigned int N>
Matrix<N> operator+(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    Matrix<N> r(a);
    return r += b;
}
/// Subtracts b from a element by element, in float, and returns a.
template <unsigned int N>
Matrix<N>& operator-=(Matrix<N>& a, const Matrix<N>& b) noexcept {
    for (unsigned int k = 0; k < N * N; ++k)
        a.e[k] -= b.e[k];
    return a;
}
/// The element-wise difference.
template <unsigned int N>
Matrix<N> operator-(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    Matrix<N> r(a);
    return r -= b;
}
/// Multiplies every element of m by s and returns m.
template <unsigned int N>
Matrix<N>& operator*=(Matrix<N>& m, float s) noexcept {
    for (float& x : m.e)
        x *= s;
    return m;
}
/// m scaled by s. The scalar goes on the left only; there is no m * s.
template <unsigned int N>
Matrix<N> operator*(float s, const Matrix<N>& m) noexcept {
    Matrix<N> r(m);
    return r *= s;
}

// ---------------------------------------------------------------- products

/// The matrix product a * b. Each element is a running sum under the
/// dot-product rule of the vectors: exact products, double additions, rounded
/// to float after every addition.
template <unsigned int N>
Matrix<N> operator*(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    Matrix<N> r(0.0f);
    for (unsigned int i = 0; i < N; ++i) {
        for (unsigned int j = 0; j < N; ++j) {
            float sum = 0.0f;
            for (unsigned int k = 0; k < N; ++k)
                sum = detail::accumulate(sum, a(i, k), b(k, j));
            r(i, j) = sum;
        }
    }
    return r;
}

/// a becomes a * b and is returned; built in a temporary, so a *= a is the
/// true square.
template <unsigned int N>
Matrix<N>& operator*=(Matrix<N>& a, const Matrix<N>& b) noexcept {
    a = a * b;
    return a;
}

/// m applied to v as a column vector: component i is the dot product of row i
/// and v, under the same rule as dot().
template <unsigned int N>
Vector<float, N> operator*(const Matrix<N>& m, const Vector<float, N>& v) noexcept {
    Vector<float, N> r;
    for (unsigned int i = 0; i < N; ++i) {
        float sum = 0.0f;
        for (unsigned int k = 0; k < N; ++k)
            sum = detail::accumulate(sum, m(i, k), v[k]);
        r[i] = sum;
    }
    return r;
}

// ---------------------------------------------------------------- comparison

/// Over the elements in storage order, exactly as for float vectors: a NaN
/// element makes matrices unequal and never decides an ordering.
template <unsigned int N>
bool operator==(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    for (unsigned int k = 0; k < N * N; ++k) {
        if (!(a.e[k] == b.e[k])) return false;
    }
    return true;
}
/// The negation of ==: true where a NaN element is present.
template <unsigned int N>
bool operator!=(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return !(a == b);
}
/// Lexicographic order over the elements in storage order; the first pair
/// where one is less decides, and pairs holding a NaN are skipped.
template <unsigned int N>
bool operator<(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return detail::lexicographicOrder<float, N * N>(a.e, b.e) < 0;
}
/// Lexicographic order as for <, with the roles of a and b exchanged.
template <unsigned int N>
bool operator>(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return detail::lexicographicOrder<float, N * N>(a.e, b.e) > 0;
}
/// Not b < a; with a NaN present it may hold while a == b does not.
template <unsigned int N>
bool operator<=(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return detail::lexicographicOrder<float, N * N>(a.e, b.e) <= 0;
}
/// Not a < b; NaN pairs decide nothing.
template <unsigned int N>
bool operator>=(const Matrix<N>& a, const Matrix<N>& b) noexcept {
    return detail::lexicographicOrder<float, N * N>(a.e, b.e) >= 0;
}

// ---------------------------------------------------------------- text

/// "[ [a, b], [c, d] ]", one bracket per row, under the stream's current
/// float formatting.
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

/// @}

} // namespace TEV
