// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// The short vector types bool2 ... float4, their operators and the float
/// family's geometry, and two power-of-two helpers.

#include <tev_core/detail/Accumulate.h>

#include <cmath>
#include <ostream>
#include <type_traits>

namespace TEV {

/// \addtogroup vectors
/// @{

// The twelve short vector types share one design: Vector<E, N> over the
// component type E and the dimension N, published as bool2 ... float4. The
// families differ only in which operators they offer; VectorFamily below
// states that once, side by side.

/// The named components of a vector: x, y and, by dimension, z and w. Only
/// dimensions 2, 3 and 4 exist; the size is exactly that of the components.
template <class E, unsigned int N>
struct VectorStorage;

/// The components of a two-dimensional vector.
template <class E>
struct VectorStorage<E, 2> {
    /// The components, x first; no padding between them.
    ///@{
    E x, y;
    ///@}
};

/// The components of a three-dimensional vector.
template <class E>
struct VectorStorage<E, 3> {
    /// The components, x first; no padding between them.
    ///@{
    E x, y, z;
    ///@}
};

/// The components of a four-dimensional vector.
template <class E>
struct VectorStorage<E, 4> {
    /// The components, x first; no padding between them.
    ///@{
    E x, y, z, w;
    ///@}
};

/// A short vector of N components of type E, a plain value with public
/// components. The public instances are bool2 ... float4; which arithmetic
/// operators exist depends on E (see VectorFamily).
template <class E, unsigned int N>
struct Vector : VectorStorage<E, N> {
    /// N, the number of components.
    static constexpr unsigned int dimension = N;

    /// Every component set to value; the default constructor gives all zeros
    /// (false for bool). Not explicit: a scalar converts to a vector.
    constexpr Vector(E value = E(0)) noexcept : Vector(value, value, value, value, Tag{}) {}

    // The constructor parameters are not named after the members, which a
    // host's -Wshadow would report.

    /// The components x, y in order; two-dimensional vectors only.
    template <unsigned int M = N, std::enable_if_t<M == 2, int> = 0>
    constexpr Vector(E cx, E cy) noexcept : VectorStorage<E, N>{cx, cy} {}

    /// The components x, y, z in order; three-dimensional vectors only.
    template <unsigned int M = N, std::enable_if_t<M == 3, int> = 0>
    constexpr Vector(E cx, E cy, E cz) noexcept : VectorStorage<E, N>{cx, cy, cz} {}

    /// The components x, y, z, w in order; four-dimensional vectors only.
    template <unsigned int M = N, std::enable_if_t<M == 4, int> = 0>
    constexpr Vector(E cx, E cy, E cz, E cw) noexcept : VectorStorage<E, N>{cx, cy, cz, cw} {}

    /// Component i, 0 being x. The index is not checked; it must be below N.
    E& operator[](unsigned int i) noexcept { return begin()[i]; }
    /// Component i, 0 being x. The index is not checked; it must be below N.
    const E& operator[](unsigned int i) const noexcept { return begin()[i]; }

    /// The first component, x; the components are contiguous.
    E* begin() noexcept { return &this->x; }
    /// The first component, x; the components are contiguous.
    const E* begin() const noexcept { return &this->x; }
    /// One past the last component; not to be dereferenced.
    E* end() noexcept { return begin() + N; }
    /// One past the last component; not to be dereferenced.
    const E* end() const noexcept { return begin() + N; }

    /// Float family only: the dimension.
    template <class F = E, std::enable_if_t<std::is_same_v<F, float>, int> = 0>
    unsigned int size() const noexcept {
        return N;
    }

    /// Float family only: component-wise minimum in place. A component is
    /// replaced only when other's is strictly smaller, so a NaN changes nothing.
    template <class F = E, std::enable_if_t<std::is_same_v<F, float>, int> = 0>
    void min(const Vector& other) noexcept {
        for (unsigned int i = 0; i < N; ++i) {
            if (other[i] < (*this)[i]) {
                (*this)[i] = other[i];
            }
        }
    }

    /// Float family only: component-wise maximum in place. A component is
    /// replaced only when other's is strictly larger, so a NaN changes nothing.
    template <class F = E, std::enable_if_t<std::is_same_v<F, float>, int> = 0>
    void max(const Vector& other) noexcept {
        for (unsigned int i = 0; i < N; ++i) {
            if (other[i] > (*this)[i]) {
                (*this)[i] = other[i];
            }
        }
    }

private:
    struct Tag {};
    constexpr Vector(E a, E b, E c, E d, Tag) noexcept : VectorStorage<E, N>(fill(a, b, c, d)) {}
    static constexpr VectorStorage<E, N> fill(E a, E b, E c, E d) noexcept {
        if constexpr (N == 2) {
            return {a, b};
        } else if constexpr (N == 3) {
            return {a, b, c};
        } else {
            return {a, b, c, d};
        }
    }
};

/// Two booleans; comparisons only, no arithmetic.
using bool2 = Vector<bool, 2>;
/// Three booleans; comparisons only, no arithmetic.
using bool3 = Vector<bool, 3>;
/// Four booleans; comparisons only, no arithmetic.
using bool4 = Vector<bool, 4>;
/// Two ints; +, -, * and / wrap in two's complement, % as for int but
/// never trapping (INT_MIN % -1 is 0).
using int2 = Vector<int, 2>;
/// Three ints; +, -, * and / wrap in two's complement, % as for int but
/// never trapping (INT_MIN % -1 is 0).
using int3 = Vector<int, 3>;
/// Four ints; +, -, * and / wrap in two's complement, % as for int but
/// never trapping (INT_MIN % -1 is 0).
using int4 = Vector<int, 4>;
/// Two unsigned ints, as sizes; +, *, / and %, but no subtraction.
using size2 = Vector<unsigned int, 2>;
/// Three unsigned ints, as sizes; +, *, / and %, but no subtraction.
using size3 = Vector<unsigned int, 3>;
/// Four unsigned ints, as sizes; +, *, / and %, but no subtraction.
using size4 = Vector<unsigned int, 4>;
/// Two floats; +, -, *, /, scaling, dot, norm and normalize.
using float2 = Vector<float, 2>;
/// Three floats; as float2, and cross.
using float3 = Vector<float, 3>;
/// Four floats; +, -, *, /, scaling, dot, norm and normalize.
using float4 = Vector<float, 4>;

/// Which arithmetic each family offers: each flag enables the component-wise
/// operator and its compound form. By default, as for bool, none.
template <class E>
struct VectorFamily {
    /// add, sub, mul, div, mod: whether +, -, *, / and % exist, each with
    /// its compound assignment.
    ///@{
    static constexpr bool add = false, sub = false, mul = false, div = false, mod = false;
    ///@}
};
/// The int family: every operator; +, -, * and / wrap instead of overflowing.
template <>
struct VectorFamily<int> {
    /// add, sub, mul, div, mod: whether +, -, *, / and % exist, each with
    /// its compound assignment.
    ///@{
    static constexpr bool add = true, sub = true, mul = true, div = true, mod = true;
    ///@}
};
/// The size family: no subtraction; + and * wrap modulo 2^32 as unsigned
/// arithmetic does.
template <>
struct VectorFamily<unsigned int> {
    /// add, sub, mul, div, mod: whether +, -, *, / and % exist, each with
    /// its compound assignment.
    ///@{
    static constexpr bool add = true, sub = false, mul = true, div = true, mod = true;
    ///@}
};
/// The float family: IEEE arithmetic, no remainder.
template <>
struct VectorFamily<float> {
    /// add, sub, mul, div, mod: whether +, -, *, / and % exist, each with
    /// its compound assignment.
    ///@{
    static constexpr bool add = true, sub = true, mul = true, div = true, mod = false;
    ///@}
};

namespace detail {

// Integer arithmetic is done in the unsigned type so that +, - and * wrap in
// two's complement as the int family promises, instead of overflowing.
template <class E>
constexpr E wrapAdd(E a, E b) noexcept {
    if constexpr (std::is_same_v<E, int>) {
        return static_cast<int>(static_cast<unsigned int>(a) + static_cast<unsigned int>(b));
    } else {
        return a + b;
    }
}
template <class E>
constexpr E wrapSub(E a, E b) noexcept {
    if constexpr (std::is_same_v<E, int>) {
        return static_cast<int>(static_cast<unsigned int>(a) - static_cast<unsigned int>(b));
    } else {
        return a - b;
    }
}
template <class E>
constexpr E wrapMul(E a, E b) noexcept {
    if constexpr (std::is_same_v<E, int>) {
        return static_cast<int>(static_cast<unsigned int>(a) * static_cast<unsigned int>(b));
    } else {
        return a * b;
    }
}

// INT_MIN / -1 overflows int, and the processor traps on it (as on INT_MIN %
// -1). A divisor of -1 is replaced by 1 and the quotient negated in unsigned
// arithmetic, so INT_MIN / -1 wraps to INT_MIN and INT_MIN % -1 is 0; the
// compilers turn the choices into conditional moves, not branches.
template <class E>
constexpr E wrapDiv(E a, E b) noexcept {
    if constexpr (std::is_same_v<E, int>) {
        const bool negate = b == -1;
        const auto q = static_cast<unsigned int>(a / (negate ? 1 : b));
        return static_cast<int>(negate ? 0u - q : q);
    } else {
        return a / b;
    }
}
template <class E>
constexpr E wrapMod(E a, E b) noexcept {
    if constexpr (std::is_same_v<E, int>) {
        return a % (b == -1 ? 1 : b);
    } else {
        return a % b;
    }
}

} // namespace detail

// ---------------------------------------------------------------- arithmetic

/// Adds b to a component by component and returns a; int components wrap.
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::add, int> = 0>
Vector<E, N>& operator+=(Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    for (unsigned int i = 0; i < N; ++i)
        a[i] = detail::wrapAdd(a[i], b[i]);
    return a;
}
/// Subtracts b from a component by component and returns a; int components
/// wrap. Not offered for size vectors.
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::sub, int> = 0>
Vector<E, N>& operator-=(Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    for (unsigned int i = 0; i < N; ++i)
        a[i] = detail::wrapSub(a[i], b[i]);
    return a;
}
/// Multiplies a by b component by component and returns a; int components wrap.
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::mul, int> = 0>
Vector<E, N>& operator*=(Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    for (unsigned int i = 0; i < N; ++i)
        a[i] = detail::wrapMul(a[i], b[i]);
    return a;
}
/// Divides a by b component by component and returns a; integer quotients
/// round towards zero, and INT_MIN / -1 wraps to INT_MIN. An integer divisor
/// must not be zero: that is the caller's precondition, not checked. Float
/// division follows IEEE (infinity or NaN, no trap).
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::div, int> = 0>
Vector<E, N>& operator/=(Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    for (unsigned int i = 0; i < N; ++i)
        a[i] = detail::wrapDiv(a[i], b[i]);
    return a;
}
/// The integer remainder of a by b, component by component, into a; returns a.
/// The remainder takes the sign of a as for int, and INT_MIN % -1 is 0. A
/// divisor must not be zero: that is the caller's precondition, not checked.
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::mod, int> = 0>
Vector<E, N>& operator%=(Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    for (unsigned int i = 0; i < N; ++i)
        a[i] = detail::wrapMod(a[i], b[i]);
    return a;
}

/// The component-wise sum; int components wrap.
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::add, int> = 0>
Vector<E, N> operator+(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    Vector<E, N> r(a);
    return r += b;
}
/// The component-wise difference; int components wrap. Not offered for size
/// vectors.
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::sub, int> = 0>
Vector<E, N> operator-(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    Vector<E, N> r(a);
    return r -= b;
}
/// The component-wise product; int components wrap.
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::mul, int> = 0>
Vector<E, N> operator*(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    Vector<E, N> r(a);
    return r *= b;
}
/// The component-wise quotient, as /= computes it: INT_MIN / -1 wraps, and a
/// zero integer divisor is the caller's to avoid.
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::div, int> = 0>
Vector<E, N> operator/(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    Vector<E, N> r(a);
    return r /= b;
}
/// The component-wise remainder, as %= computes it: INT_MIN % -1 is 0, and a
/// zero divisor is the caller's to avoid.
template <class E, unsigned int N, std::enable_if_t<VectorFamily<E>::mod, int> = 0>
Vector<E, N> operator%(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    Vector<E, N> r(a);
    return r %= b;
}

/// Float family: multiplies every component of v by s and returns v.
template <unsigned int N>
Vector<float, N>& operator*=(Vector<float, N>& v, float s) noexcept {
    for (float& c : v)
        c *= s;
    return v;
}
/// Float family: v scaled by s. The scalar goes on the left only; there is
/// no v * s.
template <unsigned int N>
Vector<float, N> operator*(float s, const Vector<float, N>& v) noexcept {
    Vector<float, N> r(v);
    return r *= s;
}

// ---------------------------------------------------------------- comparison

/// IEEE equality per component: +0 equals -0 and a NaN makes vectors unequal,
/// so a vector holding a NaN is unequal even to itself.
template <class E, unsigned int N>
bool operator==(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    for (unsigned int i = 0; i < N; ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}
/// The negation of ==: true where a NaN is present.
template <class E, unsigned int N>
bool operator!=(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    return !(a == b);
}

namespace detail {

// Lexicographic walk: the first pair where one component is less than the
// other decides (-1 or +1); equal pairs and pairs holding a NaN do not (0).
template <class E, unsigned int N>
int lexicographicOrder(const E* a, const E* b) noexcept {
    for (unsigned int i = 0; i < N; ++i) {
        if (a[i] < b[i]) return -1;
        if (b[i] < a[i]) return 1;
    }
    return 0;
}

} // namespace detail

/// Lexicographic order, x first: the first pair where one component is less
/// than the other decides. Pairs holding a NaN are skipped, as equal pairs are.
template <class E, unsigned int N>
bool operator<(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    return detail::lexicographicOrder<E, N>(a.begin(), b.begin()) < 0;
}
/// Lexicographic order as for <, with the roles of a and b exchanged.
template <class E, unsigned int N>
bool operator>(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    return detail::lexicographicOrder<E, N>(a.begin(), b.begin()) > 0;
}
/// Not b < a, in the same lexicographic order. With a NaN present, a <= b
/// may hold while a == b does not.
template <class E, unsigned int N>
bool operator<=(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    return detail::lexicographicOrder<E, N>(a.begin(), b.begin()) <= 0;
}
/// Not a < b, in the same lexicographic order; NaN pairs decide nothing.
template <class E, unsigned int N>
bool operator>=(const Vector<E, N>& a, const Vector<E, N>& b) noexcept {
    return detail::lexicographicOrder<E, N>(a.begin(), b.begin()) >= 0;
}

// ---------------------------------------------------------------- text

/// "(" components separated by ", " ")", under the stream's current
/// formatting; bool components print as the stream prints bool (1 or 0 by
/// default).
template <class E, unsigned int N>
std::ostream& operator<<(std::ostream& os, const Vector<E, N>& v) {
    os << "(";
    for (unsigned int i = 0; i < N; ++i) {
        if (i != 0) os << ", ";
        os << v[i];
    }
    return os << ")";
}

// ---------------------------------------------------------------- float family

/// The dot product: exact products, double additions, the running sum rounded
/// to float after each one, x first. The result is the same whatever flags a
/// host compiles with; overflow gives infinity and NaN propagates.
template <unsigned int N>
float dot(const Vector<float, N>& a, const Vector<float, N>& b) noexcept {
    float sum = 0.0f;
    for (unsigned int i = 0; i < N; ++i)
        sum = detail::accumulate(sum, a[i], b[i]);
    return sum;
}

/// The Euclidean length: the square root, in double, of dot(v, v), rounded to
/// float. The squares are summed in float, so a component beyond about 1.8e19
/// gives infinity.
template <unsigned int N>
float norm(const Vector<float, N>& v) noexcept {
    return detail::roundedFloat(static_cast<float>(std::sqrt(static_cast<double>(dot(v, v)))));
}

/// Scales v by the float reciprocal of its norm. A zero norm multiplies by 0,
/// keeping each component's sign; an infinite norm gives zeros (NaN where a
/// component is infinite); a NaN norm gives NaNs.
template <unsigned int N>
void normalize(Vector<float, N>& v) noexcept {
    const float n = norm(v);
    v *= (n == 0.0f) ? 0.0f : detail::roundedFloat(static_cast<float>(1.0 / static_cast<double>(n)));
}

/// The cross product a x b. Each component is the difference of two exact
/// products, rounded once to float.
inline float3 cross(const float3& a, const float3& b) noexcept {
    // Exact products in double, one rounding per component.
    auto term = [](float p, float q, float r, float s) {
        return detail::roundToFloat(detail::addInDouble(static_cast<double>(p) * static_cast<double>(q),
                                                        -(static_cast<double>(r) * static_cast<double>(s))));
    };
    return float3(term(a.y, b.z, a.z, b.y), term(a.z, b.x, a.x, b.z), term(a.x, b.y, a.y, b.x));
}

// ---------------------------------------------------------------- powers of two

/// True for 0 as well as for every power of two.
constexpr bool isPowerOfTwo(unsigned int x) noexcept { return (x & (x - 1u)) == 0u; }

/// The smallest power of two not below x, for 1 <= x <= 2^31; 0 for x == 0 and
/// for x above 2^31, where the 32-bit result wraps.
constexpr unsigned int nextPowerOfTwo(unsigned int x) noexcept {
    if (x == 0u) return 0u;
    unsigned int y = x - 1u;
    y |= y >> 1;
    y |= y >> 2;
    y |= y >> 4;
    y |= y >> 8;
    y |= y >> 16;
    return y + 1u;
}

/// @}

} // namespace TEV
