// SPDX-License-Identifier: Apache-2.0
#include <tev_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using namespace TEV;

namespace {

// Pins down the square matrix types: construction, storage order, products, comparisons and text.
// Expected values are mostly small integers or other exactly representable floats, so results are
// compared with == and no tolerance. rows2 builds the 2x2 cases in reading order, and the guard
// test at the end runs one template for sizes 2, 3 and 4.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

float2x2 rows2(float a, float b, float c, float d) {
    float2x2 m;
    m(0, 0) = a;
    m(0, 1) = b;
    m(1, 0) = c;
    m(1, 1) = d;
    return m;
}

template <class T>
std::string text(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

static_assert(float2x2::rows == 2 && float3x3::columns == 3 && float4x4::size == 16);
// 64 bytes is 16 floats without padding, and the alignment is that of a single float, so code
// working on a matrix may not assume 16-byte alignment.
static_assert(sizeof(float4x4) == 64 && alignof(float4x4) == alignof(float));

} // namespace

TEST(Matrices, ConstructionAndStorage) {
    const float3x3 id;
    for (unsigned int r = 0; r < 3; ++r)
        for (unsigned int c = 0; c < 3; ++c)
            EXPECT_EQ(id(r, c), r == c ? 1.0f : 0.0f);
    // A scalar fills all the elements, not just the diagonal; only the default constructor gives
    // the identity.
    for (float x : float4x4(0))
        EXPECT_EQ(x, 0.0f);
    for (float x : float2x2(5))
        EXPECT_EQ(x, 5.0f);
    const float2x2 m = rows2(1, 2, 3, 4);
    EXPECT_EQ(m.begin()[2], 3.0f); // row 1, column 0
    EXPECT_EQ(m.end() - m.begin(), 4);
}

TEST(Matrices, Products) {
    // The first row of a * b is 1*5 + 2*7 = 19 and 1*6 + 2*8 = 22. b * a differs, so swapped
    // operands would be noticed.
    const float2x2 a = rows2(1, 2, 3, 4), b = rows2(5, 6, 7, 8);
    EXPECT_EQ(a * b, rows2(19, 22, 43, 50));
    EXPECT_EQ(b * a, rows2(23, 34, 31, 46));
    float2x2 c = a;
    float2x2& r = (c *= b);
    EXPECT_EQ(&r, &c);
    EXPECT_EQ(c, rows2(19, 22, 43, 50));
    float2x2 sq = a;
    // The operand is also the destination. Writing 7 into element (0, 0) before the rest is
    // computed would make the next element 7*2 + 2*4 = 22 instead of 10.
    sq *= sq;
    EXPECT_EQ(sq, rows2(7, 10, 15, 22));
    EXPECT_EQ(a * float2(1, 1), float2(3, 7));
    EXPECT_EQ(2 * a, rows2(2, 4, 6, 8));
    float2x2 d = a;
    d *= 2;
    EXPECT_EQ(d, rows2(2, 4, 6, 8));
    EXPECT_EQ(a + b, rows2(6, 8, 10, 12));
    EXPECT_EQ(b - a, rows2(4, 4, 4, 4));

    float4x4 m;
    // The values differ from one another and none is zero, so a moved or dropped element would
    // show in the products with the identity.
    for (unsigned int k = 0; k < 16; ++k)
        m.e[k] = float(k) - 7.5f;
    EXPECT_EQ(m * float4x4(), m);
    EXPECT_EQ(float4x4() * m, m);
    EXPECT_EQ(float4x4() * float4(1, -2, 3.5f, 4), float4(1, -2, 3.5f, 4));
}

// g++ 12 at -O2 vectorises the two rows of this product and drops the rounding
// of the running sum to float, giving 1.48561001; the rule gives 1.48561013.
TEST(Matrices, ProductsKeepTheRoundingOfEachRow) {
    const float2x2 m = rows2(-1.11621618f, 1.08918917f, -1.11621618f, 1.08918917f);
    const float2 v(6.02702713f, 7.5405407f);
    // The two results named above are neighbouring floats, so this comparison must stay exact;
    // even a small tolerance would accept the wrong one.
    EXPECT_EQ(m * v, float2(1.48561013f, 1.48561013f));

    float2x2 left = m;
    // Both columns equal v, so all four elements of the product are the same sum as before.
    float2x2 right = rows2(6.02702713f, 6.02702713f, 7.5405407f, 7.5405407f);
    const float2x2 p = left * right;
    for (float x : p)
        EXPECT_EQ(x, 1.48561013f);

    float4x4 m4(0);
    for (unsigned int i = 0; i < 4; ++i) {
        m4(i, 0) = -1.11621618f;
        m4(i, 1) = 1.08918917f;
    }
    const float4 r4 = m4 * float4(6.02702713f, 7.5405407f, 0, 0);
    EXPECT_EQ(r4, float4(1.48561013f));
}

TEST(Matrices, Comparisons) {
    // Elements are compared in storage order: (0, 0) is 1 in both, and then 0 < 1 decides.
    EXPECT_TRUE(float2x2() < float2x2(1));
    EXPECT_FALSE(float2x2(1) < float2x2());
    EXPECT_TRUE(float2x2(1) >= float2x2());
    EXPECT_TRUE(float3x3() == float3x3());
    EXPECT_TRUE(float3x3() != float3x3(1));
    const float2x2 n = rows2(1, kNaN, 3, 4);
    EXPECT_FALSE(n == n);
    EXPECT_TRUE(n != n);
    // No pair decides, as the others are equal, so <= and >= both hold although == does not.
    EXPECT_TRUE(n <= n);
    EXPECT_TRUE(n >= n);
    EXPECT_FALSE(n < n);
    EXPECT_TRUE(n < rows2(1, 0, 3, 5)); // the NaN pair is skipped, element 3 decides
}

TEST(Matrices, Text) {
    EXPECT_EQ(text(float2x2()), "[ [1, 0], [0, 1] ]");
    EXPECT_EQ(text(float3x3(2)), "[ [2, 2, 2], [2, 2, 2], [2, 2, 2] ]");
    EXPECT_EQ(text(float4x4()), "[ [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1] ]");
    EXPECT_EQ(text(rows2(0.5f, -1, 1e10f, 3)), "[ [0.5, -1], [1e+10, 3] ]");
}

namespace {

// A matrix between two guard matrices of 7s, its operand between guards of
// 3s: an element touched outside either would change a guard or the result.
template <unsigned int N>
void expectCompoundOperatorsStayInside() {
    Matrix<N> a, b;
    // Small integers keep the sums, differences and products exact in float.
    for (unsigned int k = 0; k < N * N; ++k) {
        a.e[k] = float(20 + 4 * k);
        b.e[k] = float(1 + k);
    }
    const Matrix<N> operand[3] = {Matrix<N>(3), b, Matrix<N>(3)};
    const auto check = [&](const char* op, auto apply, const Matrix<N>& expected) {
        // Array elements are adjacent, so a write just outside the middle matrix lands in a guard.
        // The array is rebuilt for each operator, so each starts from an unchanged a.
        Matrix<N> cells[3] = {Matrix<N>(7), a, Matrix<N>(7)};
        apply(cells[1], operand[1]);
        EXPECT_EQ(cells[0], Matrix<N>(7)) << N << "x" << N << " " << op << " wrote before its matrix";
        EXPECT_EQ(cells[2], Matrix<N>(7)) << N << "x" << N << " " << op << " wrote past its matrix";
        EXPECT_EQ(cells[1], expected) << N << "x" << N << " " << op;
    };
    Matrix<N> sum, difference, scaled;
    for (unsigned int k = 0; k < N * N; ++k) {
        sum.e[k] = a.e[k] + b.e[k];
        difference.e[k] = a.e[k] - b.e[k];
        scaled.e[k] = a.e[k] * 3.0f;
    }
    check(
        "+=", [](Matrix<N>& x, const Matrix<N>& y) { x += y; }, sum);
    check(
        "-=", [](Matrix<N>& x, const Matrix<N>& y) { x -= y; }, difference);
    check(
        "*= scalar", [](Matrix<N>& x, const Matrix<N>&) { x *= 3.0f; }, scaled);
    // The expected value comes from the binary operator, so this checks that the two forms agree;
    // the numbers themselves are checked in Products.
    check(
        "*=", [](Matrix<N>& x, const Matrix<N>& y) { x *= y; }, a * b);
}

} // namespace

TEST(Matrices, CompoundOperatorsWriteOnlyTheirOwnElements) {
    expectCompoundOperatorsStayInside<2>();
    expectCompoundOperatorsStayInside<3>();
    expectCompoundOperatorsStayInside<4>();
}
