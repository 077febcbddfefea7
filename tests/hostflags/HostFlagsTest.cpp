// SPDX-License-Identifier: Apache-2.0
// Inline results under a host's compiler flags: every inline operation of the
// public headers, compiled the way hosts may compile them, gives bit for bit
// what the same code gives compiled with the library's own flags, over the
// edge tables, rows made to expose double rounding and seeded samples. NaN
// results must be NaN alike; which NaN's payload survives is not promised.

#include "InlineOps.h"
#include "support/Bits.h"
#include "support/ProcessorProbes.h"
#include "support/SweepStride.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hostflags::Kind;
using hostflags::Results;
using hostflags::Sample;

// Zeros, subnormals, the limits of float and of half, the rounding points of
// the half conversion, infinities, quiet and signalling NaNs of both signs.
const std::uint32_t kEdgeFloats[] = {
    0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0x40000000, 0x40400000, 0x00800000, 0x007FFFFF,
    0x00000001, 0x80000001, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00001, 0x7F800001,
    0x477FE000, 0x477FEFFF, 0x477FF000, 0xC77FF000, 0x38800000, 0x387FFFFF, 0x33800000, 0x33000000, 0x33000001,
    0x3F801000, 0x3F801001, 0x3F800FFF, 0x34000000, 0x0DA24260, 0x7149F2CA, 0x3EAAAAAB, 0xC2C80000, 0x4B800001};
const std::uint16_t kEdgeHalves[] = {0x0000, 0x8000, 0x0001, 0x03FF, 0x0400, 0x3C00, 0x7BFF, 0x7C00, 0xFC00,
                                     0x7C01, 0x7DFF, 0x7E00, 0x7FFF, 0xFFFF, 0x4000, 0xC000, 0x3555, 0x3C01};
constexpr std::size_t kEdges = sizeof kEdgeFloats / sizeof kEdgeFloats[0];
constexpr std::size_t kHalfEdges = sizeof kEdgeHalves / sizeof kEdgeHalves[0];

struct Table {
    std::vector<Sample> samples;
    std::vector<std::string> labels;
};

void fillIntegers(Sample& s, std::mt19937& rng) {
    for (int k = 0; k < 4; ++k) {
        s.i[k] = static_cast<std::int32_t>(rng());
        s.j[k] = static_cast<std::int32_t>(rng());
        // Division by zero and INT_MIN / -1 are the caller's preconditions.
        if (s.j[k] == 0 || (s.j[k] == -1 && s.i[k] == std::numeric_limits<std::int32_t>::min())) s.j[k] = 7;
        s.u[k] = static_cast<std::uint32_t>(rng());
        s.v[k] = static_cast<std::uint32_t>(rng()) | 1u;
    }
    s.u[2] >>= rng() % 32;
}

// x = 1 + 2^-24 + 2^-60 from a float and an exact product: rounded to double
// and then to float it is 1 (a tie, to even); rounded to x87's 64 bits and
// then to float it is 1 + 2^-23.
const float kA = support::floatFromBits(0x39800800); // (1 + 2^-12) * 2^-12
const float kB = support::floatFromBits(0x397FF001); // (1 - 2^-12 + 2^-24) * 2^-12

Table makeTable(std::size_t seeded) {
    Table t;
    std::mt19937 rng(20261224u);
    auto add = [&](const Sample& s, std::string label) {
        t.samples.push_back(s);
        t.labels.push_back(std::move(label));
    };
    for (std::size_t a = 0; a < kEdges; ++a) {
        for (std::size_t b = 0; b < kEdges; ++b) {
            Sample s{};
            for (std::size_t k = 0; k < 16; ++k) {
                s.f[k] = support::floatFromBits(kEdgeFloats[(a + k) % kEdges]);
                s.g[k] = support::floatFromBits(kEdgeFloats[(b + 3 * k) % kEdges]);
            }
            s.s = support::floatFromBits(kEdgeFloats[(a + b) % kEdges]);
            s.h[0] = kEdgeHalves[a % kHalfEdges];
            s.h[1] = kEdgeHalves[b % kHalfEdges];
            fillIntegers(s, rng);
            add(s, "edge row " + std::to_string(a) + "," + std::to_string(b));
        }
    }
    // Sums whose double rounding differs from a single one, for the dot
    // products, matrix products and the cross product.
    for (float sign : {1.0f, -1.0f}) {
        Sample s{};
        s.f[0] = sign;
        s.f[1] = sign * kA;
        s.g[0] = 1.0f;
        s.g[1] = kB;
        s.g[2] = kB; // column 0 of a 2x2 matrix is g[0], g[2]
        fillIntegers(s, rng);
        add(s, "double rounding: dot and 2x2 products");
        for (unsigned n : {3u, 4u}) {
            Sample m = s;
            m.g[2] = 0.0f;
            m.g[n] = kB;
            add(m, "double rounding: " + std::to_string(n) + "x" + std::to_string(n) + " products");
        }
        Sample c{};
        c.f[1] = sign;
        c.g[2] = 1.0f;
        c.f[2] = sign * kA * 0.5f; // 1 - 2^-25 - 2^-61: below the tie
        c.g[1] = kB;
        fillIntegers(c, rng);
        add(c, "double rounding: cross");
    }
    std::uniform_int_distribution<int> exponent(-20, 20);
    for (std::size_t n = 0; n < seeded; ++n) {
        Sample s{};
        auto value = [&]() {
            switch (rng() % 4) {
            case 0: return support::floatFromBits(static_cast<std::uint32_t>(rng())); // any class
            case 1: return support::floatFromBits(kEdgeFloats[rng() % kEdges]);
            default: {
                const float m = 1.0f + static_cast<float>(rng() >> 9) * 0x1p-23f;
                return std::ldexp((rng() & 1) ? -m : m, exponent(rng));
            }
            }
        };
        for (float& x : s.f)
            x = value();
        for (float& x : s.g)
            x = value();
        s.s = value();
        s.h[0] = static_cast<std::uint16_t>(rng());
        s.h[1] = static_cast<std::uint16_t>(rng());
        fillIntegers(s, rng);
        add(s, "seeded sample " + std::to_string(n));
    }
    return t;
}

// TEV_SWEEP_STRIDE=n takes every n-th seeded sample only, as the emulated
// targets' test presets ask.
std::size_t seededCount() { return 40000 / static_cast<std::size_t>(support::sweepStride()); }

const Table& table() {
    static const Table t = makeTable(seededCount());
    return t;
}

const Results& reference() {
    static const Results r = hostflags::referenceOps(table().samples);
    return r;
}

bool isNan(Kind kind, std::uint32_t bits) {
    if (kind == Kind::Float) return support::isFloatNaNBits(bits);
    if (kind == Kind::Half) return support::isHalfNaNBits(bits);
    return false;
}

std::string hex(std::uint32_t x) {
    std::ostringstream os;
    os << "0x" << std::hex << std::setw(8) << std::setfill('0') << x;
    return os.str();
}

void expectSameResults(const Results& host) {
    const Results& lib = reference();
    ASSERT_EQ(host.size(), lib.size());
    const std::size_t samples = table().samples.size();
    for (std::size_t op = 0; op < lib.size(); ++op) {
        ASSERT_EQ(host[op].name, lib[op].name);
        ASSERT_EQ(host[op].bits.size(), lib[op].bits.size()) << lib[op].name;
        ASSERT_EQ(lib[op].bits.size() % samples, 0u) << lib[op].name;
        const std::size_t perSample = lib[op].bits.size() / samples;
        int reported = 0;
        std::size_t mismatches = 0;
        for (std::size_t k = 0; k < lib[op].bits.size(); ++k) {
            const std::uint32_t a = host[op].bits[k], b = lib[op].bits[k];
            if (a == b || (isNan(lib[op].kind, a) && isNan(lib[op].kind, b))) continue;
            ++mismatches;
            if (reported++ < 3)
                ADD_FAILURE() << lib[op].name << ", result " << k % perSample << " of "
                              << table().labels[k / perSample] << ": host " << hex(a) << ", library " << hex(b);
        }
        EXPECT_EQ(mismatches, 0u) << lib[op].name << " differs on " << mismatches << " of " << lib[op].bits.size()
                                  << " results";
    }
}

} // namespace

TEST(HostFlags, TheTablesExposeDoubleRounding) {
    // The made rows must really be ties after rounding to double: 1 + 2^-24
    // is exactly representable, and the exact sum lies above it.
    const double product = static_cast<double>(kA) * static_cast<double>(kB);
    EXPECT_EQ(product, 0x1p-24 + 0x1p-60);
    EXPECT_EQ(1.0 + product, 1.0 + 0x1p-24) << "rounded to double, the sum is the tie";
    EXPECT_EQ(static_cast<float>(1.0 + product), 1.0f);
}

#ifdef TEV_HOSTFLAGS_CONTRACTED
TEST(HostFlags, ContractedMultiplyAddsGiveTheLibrarysResults) {
#if defined(__x86_64__) || defined(__i386__)
    if (!cpusupport::hasFMA()) GTEST_SKIP() << "the processor has no FMA instructions (CPUID)";
#endif
    expectSameResults(hostflags::contractedOps(table().samples));
}
#endif

#ifdef TEV_HOSTFLAGS_NATIVE
TEST(HostFlags, ThisProcessorsFullInstructionSetAtO3GivesTheLibrarysResults) {
    expectSameResults(hostflags::nativeOps(table().samples));
}
#endif

#ifdef TEV_HOSTFLAGS_X87
TEST(HostFlags, X87ArithmeticGivesTheLibrarysResults) { expectSameResults(hostflags::x87Ops(table().samples)); }

TEST(HostFlags, X87ArithmeticWithSseRegistersGivesTheLibrarysResults) {
    expectSameResults(hostflags::x87WithSseOps(table().samples));
}
#endif
