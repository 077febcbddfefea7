// SPDX-License-Identifier: Apache-2.0
#include <tev_core.h>
#include "math/KernelHook.h"

#include "support/HalfImplementations.h"
#include "support/HalfReference.h"
#include "support/ProcessorProbes.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using namespace TEV;
using halfref::bitsOf;
using halfref::floatFromBits;

namespace {

// The tests subtract expected conditions from this mask, so whatever is left in it must stay clear
// after a conversion.
constexpr int kAllConditions = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

// The cast keeps the low 16 bits, which callers rely on when they pass larger products. Setting
// the bits directly involves no conversion, so a signalling NaN pattern arrives unchanged.
half fromBits(unsigned int bits) {
    half h;
    h.setBits(static_cast<unsigned short>(bits));
    return h;
}

// The scalar conversion is the yardstick for the array functions in these tests: both must give
// the same bits, for NaNs as well.
unsigned int perValue(float f) { return half(f).bits(); }

// Floats of every kind the conversions tell apart, for filling arrays.
std::vector<float> mixedFloats(std::size_t n) {
    // Several patterns sit on or beside a rounding boundary. 0x33000000 is 2^-25, halfway between
    // zero and the smallest half denormal, with 0x32FFFFFF just below it and 0xB3000001 just past
    // it on the negative side. 0x477FEFFF is the last float below 65520. No pattern here is a
    // finite value that overflows a half, and the caller-modes test depends on that when it
    // expects FE_OVERFLOW to stay clear.
    const std::uint32_t kinds[] = {
        0x3F800000, 0x3EAAAAAB, 0x3F801000, 0xBF801000, 0x00000000, 0x80000000, 0x387FF000, 0x38000000,
        0x33000000, 0xB3000001, 0x32FFFFFF, 0x00000001, 0x477FE000, 0x477FEFFF, 0x46FFF000, 0x7F800000,
        0xFF800000, 0x7FC00000, 0x7F800001, 0xFFA00000, 0x7F802000, 0x3DCCCCCD, 0x38800000, 0xB87FFFFF,
    };
    std::vector<float> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        v[k] = floatFromBits(kinds[(k * 7 + k / 5) % (sizeof kinds / sizeof kinds[0])]);
    }
    return v;
}

using support::processorRuns;

using HalfArrays = support::ForcedHalfArrays;

// If forcing reported success but had no effect, the other parameterized tests would pass while
// exercising the wrong implementation.
TEST_P(HalfArrays, UsesTheForcedImplementation) { EXPECT_EQ(HalfArrayImplementationInUse(), GetParam()); }

TEST_P(HalfArrays, EveryHalfPattern) {
    std::vector<half> in(0x10000);
    for (unsigned int h = 0; h < 0x10000u; ++h) {
        in[h] = fromBits(h);
    }
    std::vector<float> out(in.size());
    // The flags are sticky, so they are cleared after the input is built and read before the
    // scalar conversions below can add their own.
    std::feclearexcept(FE_ALL_EXCEPT);
    HalfToFloat(in.data(), in.data() + in.size(), out.data());
    EXPECT_EQ(std::fetestexcept(kAllConditions), 0) << "no condition, not even for signalling NaNs";
    for (unsigned int h = 0; h < 0x10000u; ++h) {
        // Bits are compared because NaN differs from itself and -0 equals +0 as floats, which
        // would hide or invent mismatches.
        ASSERT_EQ(bitsOf(out[h]), bitsOf(float(in[h]))) << std::hex << h;
    }
}

// A spread of float patterns through every exponent and around each rounding
// boundary.
TEST_P(HalfArrays, FloatSample) {
    std::vector<float> in;
    // The counter has 64 bits so that it can pass 2^32 and end the loop. The odd step varies the
    // low mantissa bits from sample to sample and gives about 107,000 values.
    for (std::uint64_t bits = 0; bits < 0x100000000u; bits += 40009) {
        in.push_back(floatFromBits(static_cast<std::uint32_t>(bits)));
    }
    // The nine bits of top are the sign and the exponent. A normal half drops 13 mantissa bits, so
    // 0x1000 is an exact tie that goes down to even and 0x3000 one that goes up; 0x0FFF, 0x1001
    // and 0x2FFF lie next to them. Rounding 0x7FF000 carries into the exponent.
    for (std::uint32_t top = 0; top < 512; ++top) {
        for (std::uint32_t low : {0x0000u, 0x0FFFu, 0x1000u, 0x1001u, 0x2FFFu, 0x3000u, 0x7FF000u, 0x7FFFFFu}) {
            in.push_back(floatFromBits((top << 23) | low));
        }
    }
    std::vector<half> out(in.size());
    FloatToHalf(in.data(), in.data() + in.size(), out.data());
    for (std::size_t k = 0; k < in.size(); ++k) {
        ASSERT_EQ(out[k].bits(), perValue(in[k])) << std::hex << bitsOf(in[k]);
    }
}

// Every length up to past two vector bodies, at every element offset of input
// and output within 64 bytes (the widest vector, which the kernels align on),
// with guards around the output.
TEST_P(HalfArrays, EveryLengthAndOffset) {
    constexpr std::size_t kMaxLength = 72, kOffsets = 16, kGuard = 8;
    const std::vector<float> floats = mixedFloats(kMaxLength + kOffsets);
    std::vector<half> halves(floats.size());
    for (std::size_t k = 0; k < floats.size(); ++k) {
        halves[k] = fromBits(static_cast<unsigned int>(k * 2654435761u >> 16));
    }
    const unsigned short guard = 0xA5A5;
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
        for (std::size_t from = 0; from < kOffsets; ++from) {
            for (std::size_t to = 0; to < kOffsets; ++to) {
                std::vector<half> outHalves(kGuard + to + n + kGuard, fromBits(guard));
                FloatToHalf(floats.data() + from, floats.data() + from + n, outHalves.data() + kGuard + to);
                std::vector<float> outFloats(kGuard + to + n + kGuard, floatFromBits(0xA5A5A5A5u));
                HalfToFloat(halves.data() + from, halves.data() + from + n, outFloats.data() + kGuard + to);
                for (std::size_t k = 0; k < outHalves.size(); ++k) {
                    const bool inside = k >= kGuard + to && k < kGuard + to + n;
                    const std::size_t src = k - kGuard - to + from;
                    const unsigned int expectedHalf = inside ? perValue(floats[src]) : guard;
                    const std::uint32_t expectedFloat = inside ? bitsOf(float(halves[src])) : 0xA5A5A5A5u;
                    ASSERT_EQ(outHalves[k].bits(), expectedHalf)
                        << "n=" << n << " from=" << from << " to=" << to << " k=" << k;
                    ASSERT_EQ(bitsOf(outFloats[k]), expectedFloat)
                        << "n=" << n << " from=" << from << " to=" << to << " k=" << k;
                }
            }
        }
    }
}

// Rare inputs at the edges of the kernels' chunks (2048 values) and in the
// remainder: each lane rewritten after a chunk must not disturb its
// neighbours, and the overflow condition is raised exactly when one of them
// overflows. Signalling NaNs in one chunk after another make a kernel that
// has a loop for them convert the later chunks in a single pass.
TEST_P(HalfArrays, RareValuesAtChunkEdges) {
    constexpr std::size_t kLength = 3 * 2048 + 37;
    struct Row {
        std::vector<std::pair<std::size_t, std::uint32_t>> values;
        bool raises;
        const char* label;
    };
    const Row rows[] = {
        {{{0, 0x7F800001}, {2047, 0xFFA00000}}, false, "signalling NaNs at the ends of the first chunk"},
        {{{2048, 0x7F802000}, {4095, bitsOf(70000.0f)}}, true, "signalling NaN and overflow in one chunk"},
        {{{4096, 0xFF800000}, {4097, 0x7FC00001}, {6143, 0xFF800001}}, false, "infinity, quiet and signalling NaN"},
        {{{6144, 0x7F800001}, {6150, bitsOf(-65520.0f)}}, true, "signalling NaN and overflow in the remainder"},
        {{{100, bitsOf(std::ldexp(1.0f, -25))}, {5000, bitsOf(-std::ldexp(3.0f, -25))}}, false, "denormal ties"},
        {{{2047, 0x7F800001},
          {2048, 0xFFA00000},
          {4100, 0x7F802000},
          {5000, bitsOf(70000.0f)},
          {6150, 0xFF800001},
          {6160, 0x7FBFFFFF}},
         true,
         "signalling NaNs in every chunk"},
    };
    for (const Row& row : rows) {
        std::vector<float> floats(kLength);
        for (std::size_t k = 0; k < kLength; ++k) {
            floats[k] = static_cast<float>(k % 1000) / 7.0f;
        }
        std::vector<half> halves(kLength);
        for (std::size_t k = 0; k < kLength; ++k) {
            halves[k] = fromBits(0x3000u + static_cast<unsigned int>(k % 0x800));
        }
        for (const auto& [index, bits] : row.values) {
            floats[index] = floatFromBits(bits);
            halves[index] = fromBits(perValue(floatFromBits(bits)));
            // Signalling NaN halves too, with the payload of the float.
            if ((bits & 0x7FC00000u) == 0x7F800000u && (bits & 0x3FFFFFu) != 0) {
                halves[index] = fromBits(((bits >> 16) & 0x8000u) | 0x7C00u | std::max(1u, (bits >> 13) & 0x1FFu));
            }
        }
        std::vector<half> outHalves(kLength);
        std::vector<float> outFloats(kLength);
        std::feclearexcept(FE_ALL_EXCEPT);
        FloatToHalf(floats.data(), floats.data() + kLength, outHalves.data());
        EXPECT_EQ(std::fetestexcept(FE_OVERFLOW) != 0, row.raises) << row.label;
        HalfToFloat(halves.data(), halves.data() + kLength, outFloats.data());
        for (std::size_t k = 0; k < kLength; ++k) {
            ASSERT_EQ(outHalves[k].bits(), perValue(floats[k])) << row.label << " k=" << k;
            ASSERT_EQ(bitsOf(outFloats[k]), halfref::floatBitsOfHalf(halves[k].bits())) << row.label << " k=" << k;
        }
    }
}

// The overflow condition is raised when a finite input overflows, wherever it
// sits, and no condition at all otherwise.
TEST_P(HalfArrays, OverflowCondition) {
    struct Row {
        std::size_t index;
        std::uint32_t value;
        bool raises;
        const char* label;
    };
    // 37 elements: vector bodies cover the first 32, the rest is a remainder.
    const Row rows[] = {
        {3, bitsOf(70000.0f), true, "in the vector body"},
        {35, bitsOf(-70000.0f), true, "in the remainder"},
        {12, bitsOf(65520.0f), true, "at the threshold"},
        {12, bitsOf(65519.0f), false, "just below the threshold"},
        {3, 0x7F800000, false, "infinity in the body"},
        {35, 0xFF800000, false, "infinity in the remainder"},
        {20, 0x7F800001, false, "signalling NaN"},
        {20, 0x7FC00000, false, "quiet NaN"},
        {30, bitsOf(std::ldexp(1.0f, -20)), false, "denormal result"},
    };
    for (const Row& row : rows) {
        // 0.5 is exact as a half, so the filler raises nothing and each flag seen belongs to the
        // one value placed by the row.
        std::vector<float> in(37, 0.5f);
        in[row.index] = floatFromBits(row.value);
        std::vector<half> out(in.size());
        std::feclearexcept(FE_ALL_EXCEPT);
        FloatToHalf(in.data(), in.data() + in.size(), out.data());
        EXPECT_EQ(std::fetestexcept(FE_OVERFLOW) != 0, row.raises) << row.label;
        // An overflow is inexact too; nothing else may show.
        const int others = kAllConditions & ~FE_OVERFLOW & ~(row.raises ? FE_INEXACT : 0);
        // Rows that do not overflow must leave inexact clear as well, even when the value is
        // rounded: 65519 becomes 65504 without a flag. 65520 lies halfway between 65504 and 65536
        // and rounds to infinity.
        EXPECT_EQ(std::fetestexcept(others), 0) << row.label;
        EXPECT_EQ(out[row.index].bits(), perValue(in[row.index])) << row.label;
    }
}

// The overflow condition for every length up to 40 and every place of one
// overflowing value in it, behind every alignment of the input: the vector
// body, its last round and the remainder each report it, and a length
// without one raises nothing.
TEST_P(HalfArrays, OverflowConditionForEveryLength) {
    constexpr std::size_t kMaxLength = 40, kOffsets = 4;
    std::vector<float> in(kMaxLength + kOffsets);
    std::vector<half> out(in.size());
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
        for (std::size_t from = 0; from < kOffsets; ++from) {
            for (std::size_t at = 0; at <= n; ++at) {
                // at == n: no overflowing value inside the range; one just
                // past its end must not count.
                for (std::size_t k = 0; k < in.size(); ++k) {
                    in[k] = static_cast<float>(k) * 0.25f + 0.5f;
                }
                in[from + at] = at % 2 == 0 ? 65520.0f : -1.0e6f;
                std::feclearexcept(FE_ALL_EXCEPT);
                FloatToHalf(in.data() + from, in.data() + from + n, out.data());
                const bool raised = std::fetestexcept(FE_OVERFLOW) != 0;
                ASSERT_EQ(raised, at < n) << "n=" << n << " from=" << from << " at=" << at;
                ASSERT_EQ(std::fetestexcept(kAllConditions & ~FE_OVERFLOW & ~(raised ? FE_INEXACT : 0)), 0)
                    << "n=" << n << " from=" << from << " at=" << at;
                if (at < n) {
                    ASSERT_EQ(out[at].bits(), at % 2 == 0 ? 0x7C00u : 0xFC00u) << "n=" << n << " at=" << at;
                }
            }
        }
    }
}

// Short arrays, which the wide kernels leave wholly or partly to their
// remainder code: for every length up to 40 at every alignment of input and
// output, the overflow condition is raised when one value overflows,
// wherever it sits, and never when none does (the other values are of every
// kind that must not raise it: infinities, NaNs, signalling NaNs, denormal
// results, the largest value below the threshold).
TEST_P(HalfArrays, OverflowConditionForEveryShortLengthPlaceAndAlignment) {
    constexpr std::size_t kMaxLength = 40, kOffsets = 8;
    const std::vector<float> background = mixedFloats(kMaxLength + kOffsets);
    const float overflowing[] = {65520.0f, -70000.0f, std::numeric_limits<float>::max(), -1.0e6f};
    std::size_t wrongCondition = 0, wrongValue = 0;
    std::string first;
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
        for (std::size_t from = 0; from < kOffsets; ++from) {
            for (std::size_t to = 0; to < kOffsets; ++to) {
                // at == n: no overflowing value.
                for (std::size_t at = 0; at <= n; ++at) {
                    std::vector<float> in(background);
                    if (at < n) {
                        in[from + at] = overflowing[(n + at) % 4];
                    }
                    std::vector<half> out(kOffsets + kMaxLength);
                    std::feclearexcept(FE_ALL_EXCEPT);
                    FloatToHalf(in.data() + from, in.data() + from + n, out.data() + to);
                    const bool raised = std::fetestexcept(FE_OVERFLOW) != 0;
                    const bool others = std::fetestexcept(kAllConditions & ~FE_OVERFLOW & ~FE_INEXACT) != 0;
                    const bool inexactAlone = std::fetestexcept(FE_INEXACT) != 0 && !raised;
                    if (raised != (at < n) || others || inexactAlone) {
                        if (wrongCondition++ == 0) {
                            first = "n=" + std::to_string(n) + " from=" + std::to_string(from) +
                                    " to=" + std::to_string(to) +
                                    (at < n ? " overflowing value at " + std::to_string(at) : " none overflowing") +
                                    (raised ? ": overflow raised" : ": overflow not raised") +
                                    (others || inexactAlone ? ", with other conditions" : "");
                        }
                    }
                    for (std::size_t k = 0; k < n; ++k) {
                        wrongValue += out[to + k].bits() != perValue(in[from + k]) ? 1 : 0;
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrongCondition, 0u) << "first: " << first;
    EXPECT_EQ(wrongValue, 0u);
}

// The caller's floating-point state: its rounding mode, flush-to-zero and
// denormals-are-zero on x86, and its raised flags, which must survive.
struct CallerModes {
    int rounding = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int csr = 0;
#elif defined(__aarch64__)
    // Flush to zero, default NaN and the alternative half format.
    static constexpr std::uint64_t kModes = (1u << 24) | (1u << 25) | (1u << 26);
    std::uint64_t fpcr = 0;
    static std::uint64_t control() {
        std::uint64_t v;
        asm volatile("mrs %0, fpcr" : "=r"(v)::"memory");
        return v;
    }
    static void setControl(std::uint64_t v) { asm volatile("msr fpcr, %0" ::"r"(v) : "memory"); }
#endif

    void set() {
        rounding = std::fegetround();
        std::fesetround(FE_TOWARDZERO);
#if defined(__x86_64__) || defined(__i386__)
        csr = _mm_getcsr();
        _mm_setcsr(_mm_getcsr() | 0x8040u); // flush to zero, denormals are zero
#elif defined(__aarch64__)
        fpcr = control();
        setControl(fpcr | kModes);
#endif
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(FE_UNDERFLOW);
    }
    void restore() const {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(csr);
#elif defined(__aarch64__)
        setControl(fpcr);
#endif
        std::fesetround(rounding);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
};

// Unmasks the invalid-operation trap of the vector unit; false where this
// system cannot (qemu's user mode for several targets, C libraries without
// feenableexcept), with why in reason.
bool enableInvalidTrap(std::string& reason) {
#if defined(__x86_64__) || defined(__i386__)
    (void)reason;
    // In the SSE control register a set mask bit suppresses the trap, so clearing 0x0080 makes an
    // invalid operation deliver a signal.
    _mm_setcsr(_mm_getcsr() & ~0x0080u);
    return true;
#elif defined(__GLIBC__)
    // feenableexcept returns the previously enabled traps on success, so -1 is the only value that
    // means failure.
    if (feenableexcept(FE_INVALID) == -1) {
        reason = "feenableexcept(FE_INVALID) failed: this system does not trap floating-point exceptions";
        return false;
    }
    return true;
#else
    reason = "this C library cannot unmask floating-point traps";
    return false;
#endif
}

// Does nothing where neither branch applies; enableInvalidTrap returns false there, so no trap is
// left to mask.
void disableInvalidTrap() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() | 0x0080u);
#elif defined(__GLIBC__)
    fedisableexcept(FE_INVALID);
#endif
}

// The caller's modes change no result, and its raised flags stay raised;
// then, with the invalid-operation trap unmasked, signalling NaNs trap
// nowhere inside the conversions.
TEST_P(HalfArrays, IndependentOfTheCallersFloatingPointModes) {
    std::vector<float> floats = mixedFloats(64);
    std::vector<half> halves(64);
    for (std::size_t k = 0; k < halves.size(); ++k) {
        halves[k] = fromBits(0x7C01u + static_cast<unsigned int>(k) * 0x0FFFu);
    }
    // Tie-breaking cases of the denormal range, which depend on the rounding.
    floats[5] = std::ldexp(1.0f, -25);
    floats[6] = std::ldexp(3.0f, -25);
    floats[7] = -std::ldexp(5.0f, -25);
    std::vector<half> expectedHalves(64);
    std::vector<float> expectedFloats(64);
    for (std::size_t k = 0; k < 64; ++k) {
        expectedHalves[k] = floats[k];
        expectedFloats[k] = halves[k];
    }
    auto check = [&](const char* label) {
        std::vector<half> outHalves(64);
        std::vector<float> outFloats(64);
        FloatToHalf(floats.data(), floats.data() + 64, outHalves.data());
        HalfToFloat(halves.data(), halves.data() + 64, outFloats.data());
        for (std::size_t k = 0; k < 64; ++k) {
            EXPECT_EQ(outHalves[k].bits(), expectedHalves[k].bits()) << label << " " << k;
            EXPECT_EQ(bitsOf(outFloats[k]), bitsOf(expectedFloats[k])) << label << " " << k;
        }
    };

    CallerModes modes;
    modes.set();
    check("rounding toward zero, flush to zero");
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    EXPECT_NE(std::fetestexcept(FE_UNDERFLOW), 0) << "the caller's raised flag was lost";
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO), 0);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(_mm_getcsr() & 0xFFC0u, (modes.csr | 0x8040u) & 0xFFC0u) << "control word not restored";
#elif defined(__aarch64__)
    EXPECT_EQ(CallerModes::control(), modes.fpcr | CallerModes::kModes) << "control register not restored";
#endif
    modes.restore();

    std::string reason;
    if (!enableInvalidTrap(reason)) {
        GTEST_SKIP() << "trap half not checked: " << reason;
    }
    check("invalid-operation trap unmasked");
    disableInvalidTrap();
}

// Flags the caller raised before, the very ones the conversions report, must
// neither be taken for the conversions' own nor bring others with them.
TEST_P(HalfArrays, FlagsRaisedBeforeStayAsTheyWere) {
    const std::vector<float> floats = mixedFloats(100); // signalling NaNs, nothing overflowing
    std::vector<half> expected(floats.size());
    for (std::size_t k = 0; k < floats.size(); ++k) {
        expected[k] = floats[k];
    }
    const struct {
        int before;
        const char* label;
    } rows[] = {
        {FE_OVERFLOW, "overflow raised before"},
        {FE_INVALID, "invalid raised before"},
        {FE_OVERFLOW | FE_INVALID, "both raised before"},
    };
    for (const auto& row : rows) {
        std::vector<half> out(floats.size());
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(row.before);
#if defined(__x86_64__) || defined(__i386__)
        // The C library may raise them in the x87 unit only; the kernels see
        // the vector unit's flags.
        _mm_setcsr(_mm_getcsr() | ((row.before & FE_OVERFLOW) != 0 ? 0x08u : 0u) |
                   ((row.before & FE_INVALID) != 0 ? 0x01u : 0u));
#endif
        // Some C libraries raise inexact with overflow; what was raised
        // before the call is what must be raised after it.
        const int before = std::fetestexcept(kAllConditions);
        ASSERT_EQ(before & row.before, row.before) << row.label;
        FloatToHalf(floats.data(), floats.data() + floats.size(), out.data());
        EXPECT_EQ(std::fetestexcept(kAllConditions), before) << row.label;
        for (std::size_t k = 0; k < floats.size(); ++k) {
            ASSERT_EQ(out[k].bits(), expected[k].bits()) << row.label << " k=" << k;
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Each implementation this build can offer; one the processor lacks skips.
INSTANTIATE_TEST_SUITE_P(Each, HalfArrays, ::testing::ValuesIn(support::halfArrayImplementationsOfThisBuild()),
                         [](const ::testing::TestParamInfo<HalfArrayImplementation>& info) {
                             return support::halfArrayTestName(info.param);
                         });

// The library offers exactly what the processor runs, and by default uses
// the one it prefers: the widest instructions first.
TEST(HalfArrayImplementations, OfferedExactlyWhereTheProcessorRunsThem) {
    EXPECT_STREQ(HalfArrayImplementationName(HalfArrayImplementation::Portable), "portable");
    EXPECT_STREQ(HalfArrayImplementationName(HalfArrayImplementation::SSE2), "SSE2");
    EXPECT_STREQ(HalfArrayImplementationName(HalfArrayImplementation::AVX2), "AVX2+F16C");
    EXPECT_STREQ(HalfArrayImplementationName(HalfArrayImplementation::NEON), "NEON");
    EXPECT_STREQ(HalfArrayImplementationName(HalfArrayImplementation::AVX512), "AVX-512+F16C");
    EXPECT_STREQ(HalfArrayImplementationName(static_cast<HalfArrayImplementation>(5)), "unknown");
    EXPECT_STREQ(HalfArrayImplementationName(static_cast<HalfArrayImplementation>(-1)), "unknown");
    const HalfArrayImplementation preferred = processorRuns(HalfArrayImplementation::NEON)
                                                  ? HalfArrayImplementation::NEON
                                              : processorRuns(HalfArrayImplementation::AVX512)
                                                  ? HalfArrayImplementation::AVX512
                                              : processorRuns(HalfArrayImplementation::AVX2)
                                                  ? HalfArrayImplementation::AVX2
                                              : processorRuns(HalfArrayImplementation::SSE2)
                                                  ? HalfArrayImplementation::SSE2
                                                  : HalfArrayImplementation::Portable;
    EXPECT_EQ(HalfArrayImplementationInUse(), preferred);
    for (HalfArrayImplementation impl :
         {HalfArrayImplementation::Portable, HalfArrayImplementation::SSE2, HalfArrayImplementation::AVX2,
          HalfArrayImplementation::NEON, HalfArrayImplementation::AVX512}) {
        EXPECT_EQ(detail::forceImplementation(impl), processorRuns(impl)) << HalfArrayImplementationName(impl);
    }
    detail::forceImplementation(preferred);
}

} // namespace
