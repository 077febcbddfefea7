// SPDX-License-Identifier: Apache-2.0
// The library's results are bit-exact across targets only if every float and
// double operation is rounded to its own type, one operation at a time: no
// wider intermediates (as the x87 unit keeps them) and no fused multiply-add.
// These probes fail on a target whose compiler settings break that rule.

#include "support/Bits.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Operands pass through volatile objects so that the compiler cannot fold the
// probes at compile time, where it would round like the build machine.
template <class T>
T productThenQuotient(T a, T b, T c) {
    volatile T x = a, y = b, z = c;
    return x * y / z;
}

template <class T>
T sumThenDifference(T a, T b, T c) {
    volatile T x = a, y = b, z = c;
    return x + y - z;
}

template <class T>
T productThenDifference(T a, T b, T c) {
    volatile T x = a, y = b, z = c;
    return x * y - z;
}

template <class T>
struct Probe {
    T (*op)(T, T, T);
    T a, b, c;
    T expected;
    const char* label;
};

template <class T>
void runProbes(const Probe<T>* probes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Probe<T>& p = probes[i];
        const T got = p.op(p.a, p.b, p.c);
        EXPECT_TRUE(support::sameValueOrNaN(got, p.expected))
            << p.label << ": got " << got << ", expected " << p.expected;
    }
}

TEST(FloatArithmetic, EvaluatesInTheDeclaredType) { EXPECT_EQ(FLT_EVAL_METHOD, 0); }

TEST(FloatArithmetic, RoundsEveryFloatOperation) {
    const float inf = std::numeric_limits<float>::infinity();
    const float e12 = std::ldexp(1.0f, -12);
    const Probe<float> probes[] = {
        {productThenQuotient<float>, 3e38f, 10.0f, 10.0f, inf,
         "a product beyond the float range overflows before the division"},
        {sumThenDifference<float>, 1.0f, std::ldexp(1.0f, -30), 1.0f, 0.0f,
         "a sum below float precision is rounded before the subtraction"},
        // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 is a tie that rounds to 1 + 2^-11;
        // a fused multiply-add would leave 2^-24.
        {productThenDifference<float>, 1.0f + e12, 1.0f + e12, 1.0f + 2.0f * e12, 0.0f,
         "a product is rounded before the subtraction"},
    };
    runProbes(probes, sizeof probes / sizeof probes[0]);
}

TEST(FloatArithmetic, RoundsEveryDoubleOperation) {
    const double inf = std::numeric_limits<double>::infinity();
    const double e27 = std::ldexp(1.0, -27);
    const Probe<double> probes[] = {
        {productThenQuotient<double>, 1e308, 10.0, 10.0, inf,
         "a product beyond the double range overflows before the division"},
        {sumThenDifference<double>, 1.0, std::ldexp(1.0, -60), 1.0, 0.0,
         "a sum below double precision is rounded before the subtraction"},
        {productThenDifference<double>, 1.0 + e27, 1.0 + e27, 1.0 + 2.0 * e27, 0.0,
         "a product is rounded before the subtraction"},
    };
    runProbes(probes, sizeof probes / sizeof probes[0]);
}

} // namespace
