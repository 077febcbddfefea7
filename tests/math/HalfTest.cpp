// SPDX-License-Identifier: Apache-2.0
#include <tev_core.h>

#include "support/HalfReference.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

using namespace TEV;
using halfref::bitsOf;
using halfref::floatFromBits;

namespace {

// A half has to occupy exactly the storage of the unsigned short that holds its pattern, in size
// and in alignment.
static_assert(sizeof(half) == 2 && alignof(half) == alignof(unsigned short));
// Trivial default construction means that "half h;" holds no defined value, which is why fromBits
// sets the pattern before it returns.
static_assert(std::is_trivially_copyable_v<half> && std::is_trivially_default_constructible_v<half>);
// Both conversions must stay implicit: the tests below write "const float f = fromBits(h)", "half
// h = start" and "h += 16.0f" without a cast.
static_assert(std::is_convertible_v<float, half> && std::is_convertible_v<half, float>);

// Goes through setBits rather than through a float, so a test of one conversion doesn't depend on
// the other, and -0 and NaN patterns arrive unchanged. Bits above the low 16 are dropped by the
// cast.
half fromBits(unsigned int bits) {
    half h;
    h.setBits(static_cast<unsigned short>(bits));
    return h;
}

// The conversion under test, with its input hidden from the optimiser.
unsigned int halfBitsOfFloatBits(std::uint32_t bits) {
    // The volatile read forces the conversion to happen at run time. Folded at compile time, it
    // would raise no exception flag for overflowRaisedBy to find.
    volatile float input = floatFromBits(bits);
    return half(input).bits();
}

// Returns the overflow flag and hands the converted pattern back through result. The order is
// essential: flags are sticky, so they are cleared first, and they are read before anything else
// computes.
bool overflowRaisedBy(std::uint32_t bits, unsigned int& result) {
    std::feclearexcept(FE_ALL_EXCEPT);
    result = halfBitsOfFloatBits(bits);
    // Only overflow counts; an inexact flag from ordinary rounding, as with 0.1f, doesn't affect
    // the answer.
    return std::fetestexcept(FE_OVERFLOW) != 0;
}

// Uses a stream of its own, so the hexadecimal base never sticks to the stream of the assertion
// message.
std::string hex(unsigned int v) {
    std::ostringstream os;
    os << "0x" << std::hex << std::uppercase << v;
    return os.str();
}

TEST(Half, TellingTableEntries) {
    struct Row {
        unsigned int h;
        std::uint32_t f;
        const char* label;
    };
    // The expected floats are literals. For 1, the half exponent 15 gains the bias difference 112
    // and becomes 127, and 127 << 23 is 0x3F800000. For the NaN 0x7C01, the fraction 1 moves up 13
    // bits to 0x2000, giving 0x7F802000.
    const Row rows[] = {
        {0x0000, 0x00000000, "+0"},
        {0x8000, 0x80000000, "-0 keeps its sign"},
        {0x0001, 0x33800000, "smallest denormal 2^-24"},
        {0x03FF, 0x387FC000, "largest denormal"},
        {0x0400, 0x38800000, "smallest normal 2^-14"},
        {0x3C00, 0x3F800000, "1"},
        {0x7BFF, 0x477FE000, "65504"},
        {0x7C00, 0x7F800000, "+inf"},
        {0xFC00, 0xFF800000, "-inf"},
        {0x7C01, 0x7F802000, "signalling NaN keeps its pattern"},
        {0x7E01, 0x7FC02000, "quiet NaN with payload"},
        {0x7FFF, 0x7FFFE000, "qNan()"},
        {0xFDFF, 0xFFBFE000, "negative signalling NaN"},
    };
    for (const Row& row : rows) {
        const float f = fromBits(row.h);
        // Compares patterns, not values: a NaN is unequal to itself, and -0 equals +0.
        EXPECT_EQ(bitsOf(f), row.f) << row.label;
    }
}

// Every pattern against the values of the format, and back again.
TEST(Half, EveryPatternToFloatAndBack) {
    for (unsigned int h = 0; h < 0x10000u; ++h) {
        const float f = fromBits(h);
        ASSERT_EQ(bitsOf(f), halfref::floatBitsOfHalf(h)) << hex(h);
        const unsigned int back = half(f).bits();
        // 0x8000 is the one pattern that doesn't survive the round trip, since converting -0 to
        // half gives +0. NaNs, signalling ones included, must come back bit for bit.
        ASSERT_EQ(back, h == 0x8000u ? 0u : h) << hex(h);
    }
}

// One float-to-half mapping: the result, and whether the overflow condition
// is raised, which happens exactly when a finite float becomes an infinity.
TEST(Half, FloatToHalf) {
    struct Row {
        std::uint32_t f;
        unsigned int h;
        bool overflows;
        const char* label;
    };
    // Halfway between the neighbouring halves 1 (0x3C00) and 1 + 2^-10 (0x3C01), and exact as a
    // float, so the rows built on it test the tie itself.
    const float tie = 1.0f + std::ldexp(1.0f, -11);
    const float inf = std::numeric_limits<float>::infinity();
    // The largest finite half is 65504 and the spacing there is 32, so the midpoint to the next
    // step is 65520: it becomes infinity, while 65519.996 stays 0x7BFF. A result of zero loses its
    // sign, but -2^-24 keeps it as 0x8001. A NaN such as 0x7F800001 has no payload left after the
    // 13 dropped bits; the lowest bit is then set (0x7C01), or it would turn into infinity.
    const Row rows[] = {
        // Rounding, ties away from zero.
        {bitsOf(0.0f), 0x0000, false, "+0"},
        {bitsOf(-0.0f), 0x0000, false, "-0 becomes +0"},
        {bitsOf(1.0f), 0x3C00, false, "1"},
        {bitsOf(-2.0f), 0xC000, false, "-2"},
        {bitsOf(0.1f), 0x2E66, false, "0.1"},
        {bitsOf(1.0f / 3.0f), 0x3555, false, "1/3"},
        {bitsOf(tie), 0x3C01, false, "tie above 1 rounds away from zero"},
        {bitsOf(-tie), 0xBC01, false, "negative tie rounds away from zero"},
        {bitsOf(std::nextafter(tie, 0.0f)), 0x3C00, false, "just below the tie"},
        {bitsOf(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3C02, false, "tie with an odd lower neighbour"},
        {bitsOf(2.0f - std::ldexp(1.0f, -12)), 0x4000, false, "rounding carries into the exponent"},
        {bitsOf(40000.0f), 0x78E2, false, "half exponent 30 without carry"},
        {bitsOf(std::ldexp(1.0f, -14)), 0x0400, false, "smallest normal"},
        {bitsOf(std::ldexp(1.0f, -14) - std::ldexp(1.0f, -25)), 0x0400, false,
         "denormal tie carries into the normals"},
        {bitsOf(std::ldexp(1.0f, -24)), 0x0001, false, "smallest denormal"},
        {bitsOf(-std::ldexp(1.0f, -24)), 0x8001, false, "negative denormal"},
        {bitsOf(std::ldexp(1.0f, -25)), 0x0001, false, "2^-25 rounds up to 2^-24"},
        {bitsOf(std::nextafter(std::ldexp(1.0f, -25), 0.0f)), 0x0000, false, "just below 2^-25"},
        {bitsOf(std::ldexp(3.0f, -25)), 0x0002, false, "denormal tie rounds away from zero"},
        {bitsOf(std::ldexp(1.0f, -26)), 0x0000, false, "2^-26"},
        {bitsOf(-std::ldexp(1.0f, -26)), 0x0000, false, "-2^-26 becomes +0"},
        {0x00000001, 0x0000, false, "float denormal"},
        {0x80000001, 0x0000, false, "negative float denormal"},
        // The overflow threshold.
        {bitsOf(65504.0f), 0x7BFF, false, "largest finite"},
        {bitsOf(65519.0f), 0x7BFF, false, "below the overflow midpoint"},
        {bitsOf(-65519.0f), 0xFBFF, false, "below the overflow midpoint, negative"},
        {bitsOf(65519.996f), 0x7BFF, false, "float just below 65520"},
        {bitsOf(65520.0f), 0x7C00, true, "65520 is the overflow midpoint"},
        {bitsOf(-65520.0f), 0xFC00, true, "-65520"},
        {bitsOf(-1.0e6f), 0xFC00, true, "-1e6"},
        {bitsOf(std::numeric_limits<float>::max()), 0x7C00, true, "largest float"},
        // Infinities and NaNs, which never raise it.
        {bitsOf(inf), 0x7C00, false, "+inf"},
        {bitsOf(-inf), 0xFC00, false, "-inf"},
        {0x7FC00000, 0x7E00, false, "default quiet NaN"},
        {0xFFC00000, 0xFE00, false, "negative quiet NaN"},
        {0x7FC02000, 0x7E01, false, "payload in the kept bits"},
        {0x7FFFFFFF, 0x7FFF, false, "all payload bits"},
        {0x7F800001, 0x7C01, false, "signalling NaN, payload only in dropped bits"},
        {0xFF801FFF, 0xFC01, false, "negative, payload only in dropped bits"},
        {0x7FA00000, 0x7D00, false, "signalling NaN keeps its pattern"},
    };
    for (const Row& row : rows) {
        unsigned int result = 0;
        // Has to run before the comparison below, because this call fills result.
        EXPECT_EQ(overflowRaisedBy(row.f, result), row.overflows) << row.label;
        EXPECT_EQ(result, row.h) << row.label;
    }
}

// A spread of float patterns through every exponent, plus the patterns around
// each rounding boundary, against the reference.
TEST(Half, FloatSampleAgainstReference) {
    // A failing ASSERT leaves only this lambda, so the loops go on to the next pattern; after a
    // wrong result the overflow check of that pattern is skipped.
    auto check = [](std::uint32_t bits) {
        unsigned int result = 0;
        const bool raised = overflowRaisedBy(bits, result);
        const halfref::Expected expected = halfref::halfOfFloat(bits);
        ASSERT_EQ(result, expected.bits) << hex(bits);
        ASSERT_EQ(raised, expected.overflows) << hex(bits);
    };
    // The counter is 64 bits wide because a 32-bit one would wrap and never reach the bound 2^32.
    // The step gives about 209 samples for each pair of sign and exponent, and being odd it varies
    // the low bits too.
    for (std::uint64_t bits = 0; bits < 0x100000000u; bits += 40009) {
        check(static_cast<std::uint32_t>(bits));
    }
    // A normal result drops the low 13 bits, so 0x1000 is the tie, with 0x0FFF and 0x1001 on
    // either side of it; 0x2000 is the lowest kept bit, and 0x3000 is a tie above an odd
    // neighbour.
    const std::uint32_t lows[] = {0x0000, 0x0001, 0x0FFF, 0x1000, 0x1001, 0x1FFF, 0x2000, 0x3000};
    // Settings of the kept fraction bits. With 0x7FE000 all ten are set, so rounding up has to
    // carry into the exponent.
    const std::uint32_t highs[] = {0x000000, 0x002000, 0x3FE000, 0x400000, 0x7FE000};
    // The nine top bits are the sign and the exponent: values from 256 on are the negative floats,
    // and 255 and 511 are the infinities and NaNs.
    for (std::uint32_t top = 0; top < 512; ++top) {
        for (std::uint32_t high : highs) {
            for (std::uint32_t low : lows) {
                check((top << 23) | high | low);
            }
        }
    }
}

TEST(Half, RoundToFewerBits) {
    struct Row {
        unsigned int h;
        unsigned int n;
        unsigned int expected;
        const char* label;
    };
    // For 0x3E00 and n = 0 the step is 0x400 and the remainder 0x200 is exactly half of it, so the
    // result goes up to 0x4000. For 0x7BFF and n = 9 the step is 2 and rounding up would give
    // 0x7C00, an infinity, so the low bit is cleared instead: 0x7BFE.
    const Row rows[] = {
        {0x3C01, 0, 0x3C00, "1 + 2^-10 to 0 bits"},
        {0x3E00, 0, 0x4000, "1.5 rounds up to 2"},
        {0x3DFF, 3, 0x3E00, "positive"},
        {0xBDFF, 3, 0xBE00, "negative rounds in magnitude"},
        {0x0001, 9, 0x0002, "denormal tie rounds up"},
        {0x7BFF, 9, 0x7BFE, "would reach infinity: truncated"},
        {0x7C00, 3, 0x7C00, "infinity stays"},
        {0x7FFF, 0, 0x7C00, "NaN losing its payload becomes infinity"},
        {0x7E00, 1, 0x7E00, "NaN keeps its leading payload bit"},
        {0xFE01, 0, 0xFC00, "negative NaN truncated keeps its sign"},
        {0x1234, 10, 0x1234, "n = 10 changes nothing"},
        {0x7FFF, 12, 0x7FFF, "n above 10 changes nothing"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fromBits(row.h).round(row.n).bits(), row.expected) << row.label;
    }
}

// round(n) for every pattern and every n: the nearest pattern whose low
// 10 - n bits are zero, the larger magnitude on a tie, and truncation where
// that would not be finite.
TEST(Half, RoundEveryPattern) {
    // Stops at 9 because the formula needs a step of at least 2: with n = 10, unit / 2 would be 0
    // and every pattern would seem to round up. The table above covers n = 10 and beyond.
    for (unsigned int n = 0; n < 10; ++n) {
        const unsigned int unit = 1u << (10 - n);
        for (unsigned int h = 0; h < 0x10000u; ++h) {
            // With the sign set aside, negative values round by magnitude just as positive ones
            // do.
            const unsigned int magnitude = h & 0x7FFFu;
            const unsigned int below = magnitude - magnitude % unit;
            // Plain integer arithmetic suffices, as neighbouring magnitudes have consecutive
            // patterns: a carry out of the fraction moves on to the next exponent by itself.
            const unsigned int nearest = magnitude - below >= unit / 2 ? below + unit : below;
            // Infinities and NaNs always take the truncating branch, so a NaN whose remaining
            // payload bits are zero ends as 0x7C00 with its sign.
            const unsigned int expected = nearest < 0x7C00u ? (h & 0x8000u) | nearest : (h & 0x8000u) | below;
            ASSERT_EQ(fromBits(h).round(n).bits(), expected) << hex(h) << " n=" << n;
        }
    }
}

TEST(Half, Classification) {
    // One bit per query, so a single comparison checks all seven answers, including those that
    // must be false: -0 expects 1 + 8 + 64 = 73 and nothing else.
    constexpr unsigned int Finite = 1, Normalized = 2, Denormalized = 4, Zero = 8, Nan = 16, Infinity = 32,
                           Negative = 64;
    struct Row {
        unsigned int h;
        unsigned int expected;
        const char* label;
    };
    const Row rows[] = {
        {0x0000, Finite | Zero, "+0"},
        {0x8000, Finite | Zero | Negative, "-0"},
        {0x0001, Finite | Denormalized, "smallest denormal"},
        {0x03FF, Finite | Denormalized, "largest denormal"},
        {0x0400, Finite | Normalized, "smallest normal"},
        {0x7BFF, Finite | Normalized, "largest finite"},
        {0xBC00, Finite | Normalized | Negative, "-1"},
        {0x7C00, Infinity, "+inf"},
        {0xFC00, Infinity | Negative, "-inf"},
        {0x7C01, Nan, "signalling NaN"},
        {0xFFFF, Nan | Negative, "negative NaN"},
    };
    for (const Row& row : rows) {
        const half h = fromBits(row.h);
        const unsigned int actual = (h.isFinite() ? Finite : 0u) | (h.isNormalized() ? Normalized : 0u) |
                                    (h.isDenormalized() ? Denormalized : 0u) | (h.isZero() ? Zero : 0u) |
                                    (h.isNan() ? Nan : 0u) | (h.isInfinity() ? Infinity : 0u) |
                                    (h.isNegative() ? Negative : 0u);
        EXPECT_EQ(actual, row.expected) << row.label;
    }
}

// Every pattern, each query against the class of the value it stands for,
// taken from the reference float of the pattern (built from the number
// format, not from the library's masks) and the C library's classification.
TEST(Half, ClassificationOfEveryPattern) {
    for (unsigned int h = 0; h < 0x10000u; ++h) {
        const float f = floatFromBits(halfref::floatBitsOfHalf(h));
        const int kind = std::fpclassify(f);
        const bool finite = std::isfinite(f);
        // The half's denormals are normalized floats; tell them by magnitude.
        const bool denormal = finite && f != 0.0f && std::fabs(f) < std::ldexp(1.0f, -14);
        const half x = fromBits(h);
        ASSERT_EQ(x.isFinite(), finite) << hex(h);
        ASSERT_EQ(x.isZero(), kind == FP_ZERO) << hex(h);
        ASSERT_EQ(x.isNan(), kind == FP_NAN) << hex(h);
        ASSERT_EQ(x.isInfinity(), kind == FP_INFINITE) << hex(h);
        ASSERT_EQ(x.isDenormalized(), denormal) << hex(h);
        // Zero is neither normalized nor denormalized, so each finite pattern belongs to exactly
        // one of the three classes.
        ASSERT_EQ(x.isNormalized(), finite && f != 0.0f && !denormal) << hex(h);
        // signbit, unlike f < 0, also sees the sign of -0 (0x8000) and of a negative NaN (0xFFFF).
        ASSERT_EQ(x.isNegative(), std::signbit(f)) << hex(h);
    }
}

TEST(Half, ConstantsAndNegation) {
    EXPECT_EQ(half::posInf().bits(), 0x7C00);
    EXPECT_EQ(half::negInf().bits(), 0xFC00);
    EXPECT_EQ(half::qNan().bits(), 0x7FFF);
    EXPECT_EQ(half::sNan().bits(), 0x7DFF);
    EXPECT_TRUE(half::sNan().isNan());
    // Negation has to flip the sign bit of the pattern; a way back through float would turn -0
    // into +0 and give 0x0000 here.
    EXPECT_EQ((-fromBits(0x0000)).bits(), 0x8000);
    EXPECT_EQ((-fromBits(0x7FFF)).bits(), 0xFFFF);
    EXPECT_EQ((-fromBits(0xFC00)).bits(), 0x7C00);
    // Starts from an unrelated pattern, so each assignment below must really replace the value.
    half h = fromBits(0x1234);
    h = 0.5f;
    EXPECT_EQ(h.bits(), 0x3800);
    h = half::posInf();
    EXPECT_EQ(h.bits(), 0x7C00);
}

// Compound operators round the float result to half once more.
TEST(Half, CompoundOperators) {
    struct Outcome {
        unsigned int bits;
        bool raised;
    };
    // The start value is converted before the flags are cleared, so only what op does can count,
    // including conversions of its operand. The braces of Outcome evaluate from left to right.
    auto run = [](float start, auto op) {
        half h = start;
        std::feclearexcept(FE_ALL_EXCEPT);
        op(h);
        return Outcome{h.bits(), std::fetestexcept(FE_OVERFLOW) != 0};
    };
    struct Row {
        Outcome outcome;
        unsigned int expected;
        bool raises;
        const char* label;
    };
    // Rounds to 0x3555, which is 1365/4096. Three times that is 4095/4096, halfway between 0x3BFF
    // and 1, and the tie goes to 0x3C00.
    const half third = 1.0f / 3.0f;
    // The operations run while this array is initialised; the loop only compares. Halving 2^-24
    // gives 2^-25, a tie that rounds back up to 0x0001, so the value never reaches zero that way.
    const Row rows[] = {
        {run(1.0f, [](half& h) { h += half(std::ldexp(1.0f, -11)); }), 0x3C01, false, "sum is a tie"},
        {run(65504.0f, [](half& h) { h += 16.0f; }), 0x7C00, true, "sum reaches the overflow midpoint"},
        {run(1.0f, [](half& h) { h /= 0.0f; }), 0x7C00, false, "division by zero: infinite, no overflow"},
        {run(3.0f, [&](half& h) { h *= third; }), 0x3C00, false, "product 1 - 2^-12 is a tie"},
        {run(std::ldexp(1.0f, -24), [](half& h) { h *= 0.5f; }), 0x0001, false, "half the smallest denormal"},
        {run(-1.0f, [](half& h) { h += 1.0f; }), 0x0000, false, "-1 + 1"},
        {run(1.0f, [](half& h) { h -= 1.0f; }), 0x0000, false, "1 - 1"},
        {run(2.0f, [](half& h) { h -= half(0.5f); }), 0x3E00, false, "2 - 0.5"},
        {run(10.0f, [](half& h) { h /= half(4.0f); }), 0x4100, false, "10 / 4"},
        {run(-3.0f, [](half& h) { h *= half(-2.0f); }), 0x4600, false, "-3 * -2"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.outcome.bits, row.expected) << row.label;
        EXPECT_EQ(row.outcome.raised, row.raises) << row.label;
    }
}

TEST(Half, TextForms) {
    struct Row {
        unsigned int h;
        const char* text;
    };
    // The texts are the float's value at the stream's default six significant digits: 0x2E66 is
    // exactly 0.0999755859375 and prints as 0.0999756.
    const Row rows[] = {
        {0x3C00, "1"},     {0x2E66, "0.0999756"}, {0x3555, "0.333252"},
        {0x7BFF, "65504"}, {0xC000, "-2"},        {0x7C00, "inf"},
    };
    for (const Row& row : rows) {
        std::ostringstream os;
        os << fromBits(row.h);
        EXPECT_EQ(os.str(), row.text);
    }
    std::ostringstream os;
    os << std::fixed << std::setprecision(2) << fromBits(0x3555);
    EXPECT_EQ(os.str(), "0.33") << "the stream's formatting applies";
}

TEST(Half, ReadsThroughFloat) {
    std::istringstream is("0.1 65520 junk");
    // All three start from the same arbitrary pattern, so a value that was not written can be
    // recognised.
    half a = fromBits(0x1234), b = a, c = a;
    std::feclearexcept(FE_ALL_EXCEPT);
    is >> a >> b;
    EXPECT_TRUE(is);
    EXPECT_EQ(a.bits(), 0x2E66);
    // 65520 is a valid float, so the extraction succeeds; only the conversion to half makes it
    // infinite and raises the overflow flag checked next.
    EXPECT_EQ(b.bits(), 0x7C00);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    is >> c;
    EXPECT_TRUE(is.fail());
    // Extracting a float stores 0 when no number can be parsed, so the operator may assign to the
    // half only after a successful read.
    EXPECT_EQ(c.bits(), 0x1234) << "a failed extraction leaves the value";
}

} // namespace
