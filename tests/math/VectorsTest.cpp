// SPDX-License-Identifier: Apache-2.0
#include <tev_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

using namespace TEV;

namespace {

// Checks small vectors of two, three and four components over bool, int, unsigned int and float,
// first with static_assert while compiling, then at run time against values written out by hand.
// EXPECT_EQ on two vectors goes through their own operator==, so results that hold NaN or a
// negative zero are examined component by component instead. Tables of rows carry a label that is
// printed on failure, and function templates repeat the same checks for several vector types. The
// tests share nothing but constants and can run in any order.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Uses a fresh stream for each call, so the result shows the default formatting: six significant
// digits, and bools as 1 and 0.
template <class T>
std::string text(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// Detects whether an operator exists for a pair of types, so that the family
// table (no subtraction for sizes, no remainder for floats ...) is checked.
template <class A, class B, class = void>
struct HasMinus : std::false_type {};
// Chosen only when the expression inside decltype compiles; otherwise substitution fails silently
// and the primary template answers false. declval supplies operands without constructing them, and
// nothing is evaluated. The other detectors work the same way, and for the binary ones the order
// of the two types matters.
template <class A, class B>
struct HasMinus<A, B, std::void_t<decltype(std::declval<A>() - std::declval<B>())>> : std::true_type {};
template <class A, class B, class = void>
struct HasPercent : std::false_type {};
template <class A, class B>
struct HasPercent<A, B, std::void_t<decltype(std::declval<A>() % std::declval<B>())>> : std::true_type {};
template <class A, class B, class = void>
struct HasPlus : std::false_type {};
template <class A, class B>
struct HasPlus<A, B, std::void_t<decltype(std::declval<A>() + std::declval<B>())>> : std::true_type {};
template <class A, class B, class = void>
struct HasTimes : std::false_type {};
template <class A, class B>
struct HasTimes<A, B, std::void_t<decltype(std::declval<A>() * std::declval<B>())>> : std::true_type {};
template <class A, class = void>
struct HasNegate : std::false_type {};
template <class A>
struct HasNegate<A, std::void_t<decltype(-std::declval<A>())>> : std::true_type {};
template <class A, class = void>
struct HasSize : std::false_type {};
// Asks for a member size() callable without arguments, not for the sizeof of the type.
template <class A>
struct HasSize<A, std::void_t<decltype(std::declval<A>().size())>> : std::true_type {};

static_assert(!HasPlus<bool2, bool2>::value && !HasTimes<bool3, bool3>::value);
static_assert(HasMinus<int2, int2>::value && HasPercent<int2, int2>::value);
// Unsigned sizes have no difference, which would wrap below zero, but they do have a remainder.
static_assert(!HasMinus<size2, size2>::value && HasPercent<size2, size2>::value);
static_assert(HasMinus<float2, float2>::value && !HasPercent<float2, float2>::value);
// A scalar factor is accepted on the left only: 2 * v compiles, v * 2 does not.
static_assert(HasTimes<float, float3>::value && !HasTimes<float3, float>::value);
static_assert(!HasTimes<float, int2>::value);
static_assert(!HasNegate<float2>::value && !HasNegate<int3>::value);
static_assert(HasSize<float4>::value && !HasSize<int4>::value && !HasSize<size2>::value);
static_assert(bool2::dimension == 2 && size3::dimension == 3 && float4::dimension == 4);
// Alignment no stricter than that of a single float lets vectors lie in packed float data at any
// float boundary; a 16-byte alignment would break that.
static_assert(sizeof(float4) == 16 && alignof(float4) == alignof(float));
// No padding: three 4-byte ints take 12 bytes and four bools take one byte each.
static_assert(sizeof(int3) == 12 && sizeof(bool4) == 4);
// These properties permit copying the vectors with memcpy and relying on members being laid out in
// declaration order.
static_assert(std::is_trivially_copyable_v<float4> && std::is_standard_layout_v<size4>);

} // namespace

TEST(Vectors, Construction) {
    EXPECT_EQ(float2(), float2(0, 0));
    EXPECT_EQ(bool3(), bool3(false, false, false));
    EXPECT_EQ(int4(), int4(0, 0, 0, 0));
    EXPECT_EQ(size2(), size2(0u, 0u));
    // One scalar fills every component, which later tests rely on when they write V(7).
    EXPECT_EQ(float4(7), float4(7, 7, 7, 7));
    EXPECT_EQ(bool2(true), bool2(true, true));
    const int3 v(1, 2, 3);
    // Iterators cover exactly the components, so their distance equals the dimension.
    EXPECT_EQ(v.end() - v.begin(), 3);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(float3().size(), 3u);
    float4 w(1, 2, 3, 4);
    // Writing through an index must reach the named member: index 3 is w.
    w[3] = 9;
    EXPECT_EQ(w.w, 9.0f);
}

// Components are compared from the first on, and a pair in which neither side is less is passed
// over. A NaN pair is therefore skipped like an equal one, while == still sees it as different.
// For (NaN, 1) against itself both <= and >= hold but == does not, so <= must not be rewritten as
// "less or equal by ==".
TEST(Vectors, OrderingIsLexicographicAndNaNNeverDecides) {
    struct Row {
        float2 a, b;
        bool lt, gt, le, ge, eq;
        const char* label;
    };
    const Row rows[] = {
        {float2(1, 2), float2(1, 3), true, false, true, false, false, "second component decides"},
        {float2(2, 0), float2(1, 5), false, true, false, true, false, "first component decides"},
        {float2(1, 2), float2(1, 2), false, false, true, true, true, "equal"},
        {float2(0.0f, 1), float2(-0.0f, 1), false, false, true, true, true, "signed zeros are equal"},
        {float2(kNaN, 1), float2(kNaN, 2), true, false, true, false, false, "NaN pair skipped"},
        {float2(kNaN, 1), float2(kNaN, 1), false, false, true, true, false, "NaN: <= without =="},
        {float2(kNaN, 3), float2(0, 2), false, true, false, true, false, "NaN then greater"},
        {float2(-kInf, kNaN), float2(kInf, 0), true, false, true, false, false, "infinities order"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.a < r.b, r.lt) << r.label;
        EXPECT_EQ(r.a > r.b, r.gt) << r.label;
        EXPECT_EQ(r.a <= r.b, r.le) << r.label;
        EXPECT_EQ(r.a >= r.b, r.ge) << r.label;
        EXPECT_EQ(r.a == r.b, r.eq) << r.label;
        // Inequality is the exact negation of equality, for rows with NaN too.
        EXPECT_EQ(r.a != r.b, !r.eq) << r.label;
    }
    EXPECT_TRUE(int2(-1, 0) < int2(0, 0));
    // The comparison is unsigned: read as int, 4294967295 would be -1 and the order would turn
    // round.
    EXPECT_TRUE(size2(4294967295u, 0u) > size2(0u, 0u));
    // false sorts before true, and the first component settles it although the second points the
    // other way.
    EXPECT_TRUE(bool2(false, true) < bool2(true, false));
    EXPECT_TRUE(int3(1, 2, 3) <= int3(1, 2, 3));
}

// Sums, differences and products wrap modulo 2^32, for the signed vectors as well, where overflow
// in plain int arithmetic would be undefined.
TEST(Vectors, IntegerArithmeticFollowsTheElementType) {
    EXPECT_EQ(int2(7, -7) / int2(2, 2), int2(3, -3));
    EXPECT_EQ(int2(7, -7) % int2(2, 2), int2(1, -1));
    // 2 + 4294967295 is 2^32 + 1, of which 1 remains.
    EXPECT_EQ(size2(2u, 3u) + size2(4294967295u, 0u), size2(1u, 3u));
    // 65536 * 65536 is exactly 2^32, so the low 32 bits are 0.
    EXPECT_EQ(size2(65536u, 3u) * size2(65536u, 5u), size2(0u, 15u));
    EXPECT_EQ(size2(7u, 4294967295u) / size2(2u, 2u), size2(3u, 2147483647u));
    const int maxInt = std::numeric_limits<int>::max();
    const int minInt = std::numeric_limits<int>::min();
    EXPECT_EQ(int2(maxInt, minInt) + int2(1, -1), int2(minInt, maxInt));
    // INT_MIN - 1 wraps to INT_MAX, while the other component gives an ordinary 3 - 5 = -2.
    EXPECT_EQ(int2(minInt, 3) - int2(1, 5), int2(maxInt, -2));
    EXPECT_EQ(int2(65536, -3) * int2(65536, 4), int2(0, -12));

    int3 a(1, 2, 3);
    // A compound operator returns its left operand by reference, not a copy; the addresses are
    // compared to prove it.
    int3& r = (a += int3(1, 1, 1));
    EXPECT_EQ(&r, &a);
    EXPECT_EQ(a, int3(2, 3, 4));
    // The steps build on each other: (2, 3, 4) less 2 is (0, 1, 2), and times 5 it is (0, 5, 10).
    a -= int3(2, 2, 2);
    a *= int3(5, 5, 5);
    EXPECT_EQ(a, int3(0, 5, 10));
    // Dividing (0, 5, 10) gives (0, 2, 3), and the remainders by (1, 2, 2) are then (0, 0, 1).
    a /= int3(1, 2, 3);
    a %= int3(1, 2, 2);
    EXPECT_EQ(a, int3(0, 0, 1));
}

namespace {

// One division with both of its results. In each row quotient * b + remainder gives back a, modulo
// 2^32 for INT_MIN / -1; a new row must keep that and must not have b equal to 0.
struct QuotientRow {
    int a, b;
    int quotient, remainder;
    const char* label;
};

constexpr int kMinInt = std::numeric_limits<int>::min();
constexpr int kMaxInt = std::numeric_limits<int>::max();

// Written out by hand: truncation towards zero, the remainder with the sign
// of the dividend, and the one quotient that int cannot hold wrapping.
const QuotientRow kQuotientRows[] = {
    {kMinInt, -1, kMinInt, 0, "INT_MIN / -1 wraps, INT_MIN % -1 is 0"},
    {kMinInt + 1, -1, kMaxInt, 0, "INT_MIN + 1 / -1"},
    {kMaxInt, -1, -kMaxInt, 0, "INT_MAX / -1"},
    {0, -1, 0, 0, "0 / -1"},
    {7, -1, -7, 0, "7 / -1"},
    {-7, -1, 7, 0, "-7 / -1"},
    {kMinInt, 1, kMinInt, 0, "INT_MIN / 1"},
    {kMinInt, 2, -1073741824, 0, "INT_MIN / 2"},
    {kMinInt, -2, 1073741824, 0, "INT_MIN / -2"},
    {kMinInt, 3, -715827882, -2, "INT_MIN / 3"},
    {kMinInt, kMinInt, 1, 0, "INT_MIN / INT_MIN"},
    {kMinInt, kMaxInt, -1, -1, "INT_MIN / INT_MAX"},
    {kMaxInt, kMinInt, 0, kMaxInt, "INT_MAX / INT_MIN"},
    {-1, kMinInt, 0, -1, "-1 / INT_MIN"},
    {7, 2, 3, 1, "7 / 2"},
    {-7, 2, -3, -1, "-7 / 2"},
    {7, -2, -3, 1, "7 / -2"},
    {-7, -2, 3, -1, "-7 / -2"},
    {1, 7, 0, 1, "1 / 7"},
};
constexpr unsigned int kQuotientRowCount = sizeof kQuotientRows / sizeof kQuotientRows[0];

// Every row in every component of V, through the operators, the compound
// assignments and vectors made from one scalar.
template <class V>
void expectQuotientsOfTheTable(const char* typeName) {
    // Neighbouring components take consecutive rows, wrapping at the end. With 19 rows and int3,
    // first = 18 uses rows 18, 0 and 1. Over the whole loop each row visits each component, next
    // to different neighbours, so a special case that leaks into another component shows up.
    for (unsigned int first = 0; first < kQuotientRowCount; ++first) {
        V a, b, quotient, remainder;
        std::string labels;
        for (unsigned int i = 0; i < V::dimension; ++i) {
            const QuotientRow& row = kQuotientRows[(first + i) % kQuotientRowCount];
            a[i] = row.a;
            b[i] = row.b;
            quotient[i] = row.quotient;
            remainder[i] = row.remainder;
            labels += std::string(i == 0 ? "" : "; ") + row.label;
        }
        EXPECT_EQ(a / b, quotient) << typeName << ": " << labels;
        EXPECT_EQ(a % b, remainder) << typeName << ": " << labels;
        V inPlace = a;
        EXPECT_EQ(inPlace /= b, quotient) << typeName << " /=: " << labels;
        // The division has overwritten the dividend, so it is restored before the remainder is
        // taken.
        inPlace = a;
        EXPECT_EQ(inPlace %= b, remainder) << typeName << " %=: " << labels;
        const QuotientRow& row = kQuotientRows[first];
        // Here all components hold the same row, so a special case such as INT_MIN / -1 occurs in
        // all of them at once.
        EXPECT_EQ(V(row.a) / V(row.b), V(row.quotient)) << typeName << " of one scalar: " << row.label;
        EXPECT_EQ(V(row.a) % V(row.b), V(row.remainder)) << typeName << " of one scalar: " << row.label;
    }
}

} // namespace

// INT_MIN / -1 and INT_MIN % -1 trap on x86 when computed as int; the vector
// operators give the wrapped quotient and 0, without undefined behaviour.
TEST(Vectors, IntegerQuotientsWrapInsteadOfTrapping) {
    expectQuotientsOfTheTable<int2>("int2");
    expectQuotientsOfTheTable<int3>("int3");
    expectQuotientsOfTheTable<int4>("int4");
    // Only the first component has the divisor -1; the second must still compute 7 % 2 = 1.
    EXPECT_EQ(int2(kMinInt, 7) % int2(-1, 2), int2(0, 1));
}

TEST(Vectors, FloatArithmeticAndScaling) {
    EXPECT_EQ(float3(1, 2, 3) + float3(1, 1, 1), float3(2, 3, 4));
    EXPECT_EQ(float3(1, 2, 3) - float3(1, 1, 1), float3(0, 1, 2));
    EXPECT_EQ(float3(1, 2, 3) * float3(2, 2, 2), float3(2, 4, 6));
    // Division by zero follows IEEE rules and gives an infinity with the sign of the dividend.
    EXPECT_EQ(float2(1, -1) / float2(0, 0), float2(kInf, -kInf));
    // The int literal converts to float; scaling exists for float vectors but not for int2.
    EXPECT_EQ(2 * float2(1.5f, -2), float2(3, -4));
    float4 v(1, 2, 3, 4);
    float4& r = (v *= 0.5f);
    EXPECT_EQ(&r, &v);
    EXPECT_EQ(v, float4(0.5f, 1, 1.5f, 2));
}

TEST(Vectors, Text) {
    EXPECT_EQ(text(float3(1, 2.5f, -3)), "(1, 2.5, -3)");
    EXPECT_EQ(text(int2(4, -5)), "(4, -5)");
    // The largest unsigned value must not print as -1.
    EXPECT_EQ(text(size4(1u, 2u, 3u, 4294967295u)), "(1, 2, 3, 4294967295)");
    EXPECT_EQ(text(bool2(true, false)), "(1, 0)");
    std::ostringstream os;
    // The caller's stream flags apply to every component and persist into the next vector; bool2
    // follows boolalpha, float2 the fixed two digits.
    os << std::boolalpha << bool2(true, false) << std::fixed << std::setprecision(2) << float2(1, kInf);
    EXPECT_EQ(os.str(), "(true, false)(1.00, inf)");
}

// These inputs tell apart the three ways of evaluating a dot product: float
// products and sums give 1.48561049, double accumulation without the rounding
// after each addition gives 1.48561001, and the library's rule 1.48561013.
TEST(Vectors, DotRoundsTheRunningSumAfterEachExactProduct) {
    const float2 a(-1.11621618f, 1.08918917f);
    const float2 b(6.02702713f, 7.5405407f);
    // Exact comparison is essential: the three results lie at most three float steps apart, and
    // EXPECT_FLOAT_EQ, which tolerates four, would accept them all.
    EXPECT_EQ(dot(a, b), 1.48561013f);
    EXPECT_EQ(dot(float3(1, 2, 3), float3(4, 5, 6)), 32.0f);
    EXPECT_EQ(norm(float2(3, 4)), 5.0f);

    // The same product evaluated for many pairs in one loop, as a vectorising
    // compiler sees it.
    float2 as[8], bs[8];
    float out[8];
    for (int i = 0; i < 8; ++i) {
        as[i] = a;
        bs[i] = b;
    }
    // The loop does nothing but dot, with the checks kept in a loop of their own, so the eight
    // evaluations can be combined.
    for (int i = 0; i < 8; ++i)
        out[i] = dot(as[i], bs[i]);
    for (float f : out)
        EXPECT_EQ(f, 1.48561013f);
}

TEST(Vectors, Normalize) {
    float2 v(3, 4);
    normalize(v);
    EXPECT_EQ(v, float2(0.6f, 0.8f));
    EXPECT_EQ(text(v), "(0.6, 0.8)");

    // A plain division by the norm would give 0 / 0 = NaN here; a zero vector must come back as
    // zero.
    float3 zero(0, -0.0f, 0);
    normalize(zero);
    EXPECT_EQ(zero, float3(0, 0, 0));
    // operator== treats -0 and 0 as equal, so the kept sign needs its own check.
    EXPECT_TRUE(std::signbit(zero.y));

    // The norm of a vector with one NaN is NaN, and scaling by it spreads NaN to the components
    // that were finite.
    float3 withNaN(1, kNaN, 2);
    normalize(withNaN);
    for (float c : withNaN)
        EXPECT_TRUE(std::isnan(c));

    // Squared length overflows: infinite norm, zero reciprocal.
    float2 huge(3e30f, 4e30f);
    // 3e30 squared is 9e60, far beyond the float maximum of about 3.4e38.
    normalize(huge);
    EXPECT_EQ(huge, float2(0, 0));
    // The norm is infinite and its reciprocal 0, so the infinite component becomes inf * 0 = NaN
    // and the finite one 0.
    float2 infinite(kInf, 1);
    normalize(infinite);
    EXPECT_TRUE(std::isnan(infinite.x));
    EXPECT_EQ(infinite.y, 0.0f);

    // Squared length underflows to zero.
    float2 tiny(1e-30f, 1e-30f);
    // 1e-30 squared is 1e-60, below the smallest float above zero. The vector becomes zero: it is
    // neither left as it was nor scaled to infinity.
    normalize(tiny);
    EXPECT_EQ(tiny, float2(0, 0));
}

TEST(Vectors, MinAndMaxReplaceOnlyOnStrictComparison) {
    float2 a(1, 5);
    a.min(float2(3, 2));
    EXPECT_EQ(a, float2(1, 2));
    float2 b(1, 5);
    b.max(float2(3, 2));
    EXPECT_EQ(b, float2(3, 5));

    // A comparison with NaN is false, so the stored value stays whichever side the NaN is on: c.x
    // keeps its NaN and c.y ignores the incoming one. Swapping the operands would thus change the
    // result.
    float2 c(kNaN, 5);
    c.min(float2(0, kNaN));
    EXPECT_TRUE(std::isnan(c.x));
    EXPECT_EQ(c.y, 5.0f);
    c.max(float2(9, 9));
    EXPECT_TRUE(std::isnan(c.x));
    EXPECT_EQ(c.y, 9.0f);
}

TEST(Vectors, Cross) {
    EXPECT_EQ(cross(float3(1, 0, 0), float3(0, 1, 0)), float3(0, 0, 1));
    // Exchanging the operands flips the sign.
    EXPECT_EQ(cross(float3(0, 1, 0), float3(1, 0, 0)), float3(0, 0, -1));
    // Exact products, one rounding: (1+2^-12)^2 - 1 keeps its 2^-24 term.
    const float e = 1.0f + std::ldexp(1.0f, -12);
    // The x component is e * e - 1 * 1. The exact square is 1 + 2^-11 + 2^-24, but floats just
    // above 1 are 2^-23 apart, so rounding the product before subtracting would lose the last
    // term.
    const float3 c = cross(float3(0, e, 1), float3(0, 1, e));
    EXPECT_EQ(c.x, std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24));
}

TEST(Vectors, PowersOfTwo) {
    // Zero counts as a power of two here; callers that need a real one must exclude it themselves.
    const std::pair<unsigned int, bool> isPow[] = {{0u, true},          {1u, true},          {2u, true},
                                                   {6u, false},         {0x80000000u, true}, {0x80000001u, false},
                                                   {0xFFFFFFFFu, false}};
    for (auto [x, expected] : isPow)
        EXPECT_EQ(isPowerOfTwo(x), expected) << x;
    // Powers map to themselves and other values round up. Above 0x80000000 the next power is 2^32,
    // which does not fit, and the result is 0, the same as for input 0.
    const std::pair<unsigned int, unsigned int> next[] = {
        {0u, 0u},          {1u, 1u},         {3u, 4u}, {4u, 4u}, {5u, 8u}, {0x80000000u, 0x80000000u},
        {0x80000001u, 0u}, {0xFFFFFFFFu, 0u}};
    for (auto [x, expected] : next)
        EXPECT_EQ(nextPowerOfTwo(x), expected) << x;
    // The function must also work in constant expressions.
    static_assert(nextPowerOfTwo(1000u) == 1024u);
}

namespace {

// Vectors between guard vectors in one array, the way a host packs them: a
// compound operator that touched a component before x or past the last one
// would change a guard. The guards hold 7 and the operand's neighbours 3, so
// that every operation on a stray component (7 + 3, 7 - 3, 7 * 3, 7 / 3,
// 7 % 3) changes it.
template <class V>
struct Guarded {
    V cells[3];
    explicit Guarded(const V& value) : cells{V(7), value, V(7)} {}
    V& value() { return cells[1]; }
    // Looks at all components of both guards, not just the adjacent ones, so a write that lands
    // several components away is found too.
    bool guardsIntact() const {
        for (unsigned int i = 0; i < V::dimension; ++i)
            if (!(cells[0][i] == 7) || !(cells[2][i] == 7)) return false;
        return true;
    }
};

// The right operand sits between neighbours of its own, so an operation that runs past the target
// meets a known 3 rather than whatever lies in memory. Values such as 0 or 1 would not do: 7 + 0
// and 7 * 1 leave the guard at 7.
template <class V>
struct Operand {
    V cells[3];
    explicit Operand(const V& value) : cells{V(3), value, V(3)} {}
    const V& value() const { return cells[1]; }
};

// The operators of the family of V applied in place, each to a fresh guarded
// vector: the guards must be untouched and every component of the result
// the operation on that component alone.
template <class V>
void expectCompoundOperatorsStayInside(const char* typeName) {
    using E = std::remove_reference_t<decltype(std::declval<V>()[0])>;
    V a, b;
    // The components differ: a is 20, 24, 28, 32 and b is 1, 2, 3, 4. Sums are then 21, 26, 31,
    // 36, so a result computed from the wrong component is noticed.
    for (unsigned int i = 0; i < V::dimension; ++i) {
        a[i] = E(20 + 4 * i);
        b[i] = E(1 + i);
    }
    const Operand<V> operand(b);
    // Takes the vector operation and its scalar counterpart. The expected value comes from the
    // untouched a and b, since the target has already been overwritten when it is compared.
    const auto check = [&](const char* op, auto apply, auto component) {
        Guarded<V> target(a);
        apply(target.value(), operand.value());
        EXPECT_TRUE(target.guardsIntact()) << typeName << " " << op << " wrote outside its vector";
        for (unsigned int i = 0; i < V::dimension; ++i)
            EXPECT_EQ(target.value()[i], component(a[i], b[i])) << typeName << " " << op << ", component " << i;
    };
    check(
        "+=", [](V& x, const V& y) { x += y; }, [](E x, E y) { return E(x + y); });
    check(
        "*=", [](V& x, const V& y) { x *= y; }, [](E x, E y) { return E(x * y); });
    check(
        "/=", [](V& x, const V& y) { x /= y; }, [](E x, E y) { return E(x / y); });
    // if constexpr drops the branch while instantiating, so element types whose vectors lack
    // subtraction still compile; an ordinary if would not do.
    if constexpr (VectorFamily<E>::sub)
        check(
            "-=", [](V& x, const V& y) { x -= y; }, [](E x, E y) { return E(x - y); });
    if constexpr (VectorFamily<E>::mod)
        check(
            "%=", [](V& x, const V& y) { x %= y; }, [](E x, E y) { return E(x % y); });
    // Scaling, min and max are tried on float vectors. The scalar versions spell out the strict
    // comparison that keeps the old value on a tie.
    if constexpr (std::is_same_v<E, float>) {
        check(
            "*= scalar", [](V& x, const V&) { x *= 3.0f; }, [](E x, E) { return x * 3.0f; });
        check(
            "min", [](V& x, const V& y) { x.min(y); }, [](E x, E y) { return y < x ? y : x; });
        check(
            "max", [](V& x, const V& y) { x.max(y); }, [](E x, E y) { return y > x ? y : x; });
    }
}

} // namespace

// Bool vectors are absent because they have no arithmetic operators.
TEST(Vectors, CompoundOperatorsWriteOnlyTheirOwnComponents) {
    expectCompoundOperatorsStayInside<int2>("int2");
    expectCompoundOperatorsStayInside<int3>("int3");
    expectCompoundOperatorsStayInside<int4>("int4");
    expectCompoundOperatorsStayInside<size2>("size2");
    expectCompoundOperatorsStayInside<size3>("size3");
    expectCompoundOperatorsStayInside<size4>("size4");
    expectCompoundOperatorsStayInside<float2>("float2");
    expectCompoundOperatorsStayInside<float3>("float3");
    expectCompoundOperatorsStayInside<float4>("float4");
}
