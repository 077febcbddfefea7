// SPDX-License-Identifier: Apache-2.0
#include <tev_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "math/KernelHook.h"
#include "support/Bits.h"
#include "support/ProcessorProbes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using namespace TEV;

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kOnX86 = true;
#else
constexpr bool kOnX86 = false;
#endif

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
constexpr float kThreshold = 0x1p-23f;
constexpr float kEstimateError = 1.5f * 0x1p-12f;

static_assert(sizeof(float4) == 16 && alignof(float4) == alignof(float),
              "float4 keeps the layout and alignment of four floats");

// ---------------------------------------------------------------- storage

// The SSE forms need 16-byte aligned elements; float4 itself only guarantees
// the alignment of float. Storage is aligned to 64 so that a test chooses
// where its range starts against the 32-byte blocks of the wider
// implementation.
template <class T>
struct Aligned64 {
    using value_type = T;
    Aligned64() = default;
    template <class U>
    Aligned64(const Aligned64<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(64)); }
    friend bool operator==(const Aligned64&, const Aligned64&) { return true; }
    friend bool operator!=(const Aligned64&, const Aligned64&) { return false; }
};
using Float4Array = std::vector<float4, Aligned64<float4>>;

// ---------------------------------------------------------------- comparison

using support::bitsOf;

// Equal bits, or both NaN: NaN payloads depend on operand order, which the
// compiler is free to swap, so they are not part of any result.
using support::sameBitsOrNaN;

std::string describe(const float4& v) {
    std::ostringstream os;
    os << std::setprecision(9) << v << " [" << std::hex;
    for (unsigned int i = 0; i < 4; ++i)
        os << (i ? " " : "") << bitsOf(v[i]);
    return os.str() + "]";
}

::testing::AssertionResult sameElement(const float4& actual, const float4& expected) {
    for (unsigned int i = 0; i < 4; ++i) {
        if (!sameBitsOrNaN(actual[i], expected[i])) {
            return ::testing::AssertionFailure()
                   << "got " << describe(actual) << ", expected " << describe(expected) << " (component " << i << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- the forms

using Kernel = std::function<void(float4*, const float4*)>;
using KernelPointer = void (*)(float4*, const float4*);
using TransformPointer = void (*)(const float4x4&, float4*, const float4*);

struct Form {
    const char* name;
    Kernel run;
};

// An implementation of the four SSE forms: the library's entry points as the
// library chose, and each implementation behind them, forced through the
// library's test hook for the test.
struct Implementation {
    std::string name;
    int forced;             // the Float4Implementation, or -1 for the library's own choice
    bool runsHere;          // from the processor, read independently of the library
    const char* missing;    // why it does not run, when it does not
    bool processorEstimate; // the x86 estimate instruction, which the model mirrors
    KernelPointer normalize = NormalizeSSE, normalizeFast = NormalizeFastSSE, homogenize = HomogenizeSSE;
    TransformPointer transform = TransformSSE;
};

void PrintTo(const Implementation& impl, std::ostream* os) { *os << impl.name; }

std::vector<Implementation> implementations() {
    using detail::Float4Implementation;
    std::vector<Implementation> list;
    // Off x86 the entry points are portable code that runs everywhere.
    list.push_back({"library", -1, !kOnX86 || cpusupport::hasSSE2(), "the processor lacks SSE2", kOnX86});
    list.push_back({"Portable", static_cast<int>(Float4Implementation::Portable), true, "", false});
#if defined(__x86_64__) || defined(__i386__)
    list.push_back({"SSE2", static_cast<int>(Float4Implementation::SSE2), cpusupport::hasSSE2(),
                    "the processor lacks SSE2", true});
    list.push_back({"AVX", static_cast<int>(Float4Implementation::AVX), cpusupport::hasAVX(),
                    "the processor or its system lacks AVX", true});
#elif defined(__aarch64__)
    list.push_back({"NEON", static_cast<int>(Float4Implementation::NEON), cpusupport::isAArch64(), "", false});
#endif
    return list;
}

std::string implementationName(const ::testing::TestParamInfo<Implementation>& info) { return info.param.name; }

// The SSE forms, once per implementation; each case skips where the
// processor, as read by the compiler's run time, cannot run it.
class Float4SSEForms : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override {
        if (!GetParam().runsHere) GTEST_SKIP() << GetParam().name << ": " << GetParam().missing;
        if (GetParam().forced >= 0) {
            previous_ = detail::forceKernelImplementation(detail::KernelFamily::Float4, GetParam().forced);
            ASSERT_GE(previous_, 0) << "the library refused " << GetParam().name;
        }
    }
    void TearDown() override {
        if (previous_ >= 0) detail::forceKernelImplementation(detail::KernelFamily::Float4, previous_);
    }
    const Implementation& impl() const { return GetParam(); }
    Form transformBy(const float4x4& m) const {
        const TransformPointer t = impl().transform;
        return {"TransformSSE", [t, &m](float4* f, const float4* l) { t(m, f, l); }};
    }

private:
    int previous_ = -1;
};

INSTANTIATE_TEST_SUITE_P(Implementations, Float4SSEForms, ::testing::ValuesIn(implementations()), implementationName);

// Runs a kernel over one element held in aligned storage between two guard
// elements, and checks that the guards are not touched.
float4 runOne(const Form& form, const float4& v) {
    const float4 guard(-7, 3, 5, 2); // changed by every kernel that reaches it
    Float4Array buffer{guard, v, guard};
    form.run(buffer.data() + 1, buffer.data() + 2);
    EXPECT_TRUE(sameElement(buffer[0], guard)) << form.name << " wrote before its range";
    EXPECT_TRUE(sameElement(buffer[2], guard)) << form.name << " wrote past its range";
    return buffer[1];
}

// The same element alone and as every element of a longer range, starting
// between and on 32-byte boundaries, so that it goes through the one-element
// code, the blocks and the remainders of every implementation.
::testing::AssertionResult sameEverywhere(const Form& form, const float4& input, const float4& expected) {
    ::testing::AssertionResult alone = sameElement(runOne(form, input), expected);
    if (!alone) return alone << " (alone)";
    for (std::size_t lead : {1, 2}) {
        constexpr std::size_t n = 19;
        const float4 guard(-7, 3, 5, 2);
        Float4Array buffer(lead + n + 1, input);
        for (std::size_t k = 0; k < lead; ++k)
            buffer[k] = guard;
        buffer[lead + n] = guard;
        form.run(buffer.data() + lead, buffer.data() + lead + n);
        for (std::size_t k = 0; k < lead; ++k) {
            if (!sameElement(buffer[k], guard)) return ::testing::AssertionFailure() << "wrote before its range";
        }
        if (!sameElement(buffer[lead + n], guard)) return ::testing::AssertionFailure() << "wrote past its range";
        for (std::size_t k = lead; k < lead + n; ++k) {
            ::testing::AssertionResult r = sameElement(buffer[k], expected);
            if (!r) return r << " (element " << k - lead << " of " << n << ", starting at element " << lead << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

float4x4 rowsOf(const float (&e)[16]) {
    float4x4 m;
    for (unsigned int k = 0; k < 16; ++k)
        m.e[k] = e[k];
    return m;
}

// ---------------------------------------------------------------- scalar models

// The SSE order of operations, one element at a time, in plain float code.
float squaredLength(const float4& v) {
    const float q0 = v.x * v.x, q1 = v.y * v.y, q2 = v.z * v.z, q3 = v.w * v.w;
    return (q1 + q3) + (q0 + q2);
}

float4 scaled(float4 v, float r) {
    for (float& c : v)
        c = c * r;
    return v;
}

float4 modelNormalizeSSE(const float4& v) {
    const float s = squaredLength(v);
    return scaled(v, s >= kThreshold ? 1.0f / std::sqrt(s) : 0.0f);
}

float4 modelHomogenizeSSE(const float4& v) {
    if (!(v.w > kThreshold)) return v;
    return scaled(v, 1.0f / v.w);
}

float4 modelTransformSSE(const float4x4& m, const float4& v) {
    float4 r;
    for (unsigned int i = 0; i < 4; ++i) {
        const float p0 = v[0] * m(i, 0), p1 = v[1] * m(i, 1), p2 = v[2] * m(i, 2), p3 = v[3] * m(i, 3);
        r[i] = (p0 + p2) + (p1 + p3);
    }
    return r;
}

#if defined(__SSE__)
// The processor's own estimate, for the bit-exact model of NormalizeFastSSE.
float modelEstimate(float s) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s))); }
constexpr bool kHaveEstimateModel = true;
#else
float modelEstimate(float) { return kNaN; }
constexpr bool kHaveEstimateModel = false;
#endif

// Each component of NormalizeFastSSE's result against v / sqrt(s), with s
// summed in the SSE order: within the estimate's error plus the final rounding.
::testing::AssertionResult withinEstimateError(const float4& actual, const float4& v) {
    const double s = squaredLength(v);
    for (unsigned int i = 0; i < 4; ++i) {
        const double exact = v[i] / std::sqrt(s);
        if (!(std::fabs(actual[i] - exact) <= (kEstimateError + 0x1p-23) * std::fabs(exact))) {
            return ::testing::AssertionFailure() << "got " << describe(actual) << " for " << describe(v)
                                                 << " (component " << i << ", exact " << exact << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- random data

// Seeded data that is the same on every target: the generator's raw words
// mapped by exact integer and power-of-two arithmetic, with no library
// distribution in between, and drawn in statement order (never as two
// arguments of one call, whose order the compiler chooses).
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // Magnitudes spread over many binades, with zeros of both signs and a
    // sprinkling of NaNs and infinities.
    float component(int minExponent, int maxExponent) {
        const std::uint32_t pick = below(100);
        if (pick == 0) return kNaN;
        if (pick == 1) return coin() ? kInf : -kInf;
        if (pick < 8) return coin() ? 0.0f : -0.0f;
        const float u = unit();
        return std::ldexp(u, between(minExponent, maxExponent));
    }

    // An element whose components share one scale, so that its squared length
    // falls on either side of the threshold about equally often.
    float4 vector() {
        const int e = between(-16, 20);
        float4 v;
        for (float& c : v)
            c = component(e - 4, e);
        return v;
    }

    // w above, at and below the threshold, negative, zero, NaN and infinite.
    float4 homogeneous() {
        float w;
        switch (below(20)) {
        case 0: w = kThreshold; break;
        case 1: w = std::nextafter(kThreshold, 0.0f); break;
        case 2: w = 0.0f; break;
        case 3: w = -std::ldexp(1.0f, between(-30, 10)); break;
        case 4: w = coin() ? kNaN : kInf; break;
        default: {
            const float u = 0.5f + 0.5f * std::fabs(unit());
            w = std::ldexp(u, between(-25, 12));
        }
        }
        float4 v(0, 0, 0, w);
        for (unsigned int i = 0; i < 3; ++i)
            v[i] = component(-20, 20);
        return v;
    }

    float4x4 matrix() {
        float4x4 m;
        for (float& x : m) {
            const float u = unit();
            x = std::ldexp(u, between(-4, 4));
        }
        return m;
    }

private:
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    int between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1))); }
    bool coin() { return (rng_() & 1u) != 0; }
    // In (-1, 1), 24 random bits and a sign.
    float unit() {
        const std::uint32_t r = static_cast<std::uint32_t>(rng_());
        const float magnitude = static_cast<float>(r >> 8) * 0x1p-24f;
        return (r & 1u) ? -magnitude : magnitude;
    }
    std::mt19937 rng_;
};

// Lengths around the four-element blocks of the SSE implementation, the
// eight-element blocks of the AVX one, and beyond.
const std::size_t kLengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 15, 16, 17, 24, 31, 64, 255, 1027};

// ---------------------------------------------------------------- documented cases

struct NormalizeRow {
    float4 input, plain, sse;
    const char* label;
};

const std::vector<NormalizeRow>& normalizeRows() {
    const float t = 0x1p-12f;
    static const std::vector<NormalizeRow> rows = {
        {{3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}, {0.6f, 0, 0.8f, 0}, "3-4-5 triangle"},
        {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, "all four components count"},
        {{0, 0, 0, -2}, {0, 0, 0, -1}, {0, 0, 0, -1}, "w alone"},
        {{t, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, "squared length 2^-24 is below the threshold"},
        {{-t, 0, -0.0f, 0}, {-1, 0, -0.0f, 0}, {-0.0f, 0, -0.0f, 0}, "zeros below the threshold keep their sign"},
        {{t, t, 0, 0},
         {0.70710677f, 0.70710677f, 0, 0},
         {0.70710677f, 0.70710677f, 0, 0},
         "squared length exactly 2^-23 is normalised"},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, "zero stays zero"},
        {{kNaN, 1, 2, 3}, {kNaN, kNaN, kNaN, kNaN}, {kNaN, 0, 0, 0}, "NaN: the SSE form scales by 0"},
        {{kInf, 1, 0, 0}, {kNaN, 0, 0, 0}, {kNaN, 0, 0, 0}, "infinite component"},
        {{0x1p70f, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, "squared length overflows"},
    };
    return rows;
}

struct HomogenizeRow {
    float4 input, plain, sse;
    const char* label;
};

const std::vector<HomogenizeRow>& homogenizeRows() {
    const float above = 0x1p-22f;
    static const std::vector<HomogenizeRow> rows = {
        {{2, 4, 6, 2}, {1, 2, 3, 1}, {1, 2, 3, 1}, "exact quotients"},
        {{21, 0, 0, 7}, {3, 0, 0, 1}, {3.0000002f, 0, 0, 1}, "1/7 rounded, then multiplied"},
        {{41, 0, 0, 41}, {1, 0, 0, 1}, {0.99999994f, 0, 0, 0.99999994f}, "w * (1/w) below 1"},
        {{1, 2, 3, above}, {0x1p22f, 0x1p23f, 3 * 0x1p22f, 1}, {0x1p22f, 0x1p23f, 3 * 0x1p22f, 1}, "w = 2^-22"},
        {{1, 2, 3, kThreshold}, {1, 2, 3, kThreshold}, {1, 2, 3, kThreshold}, "w at the threshold"},
        {{1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0}, "w zero"},
        {{1, 2, 3, -0.0f}, {1, 2, 3, -0.0f}, {1, 2, 3, -0.0f}, "w negative zero"},
        {{1, 2, 3, -2}, {1, 2, 3, -2}, {1, 2, 3, -2}, "w negative"},
        {{1, 2, 3, kNaN}, {1, 2, 3, kNaN}, {1, 2, 3, kNaN}, "w NaN"},
        {{kNaN, -kInf, -0.0f, 4}, {kNaN, -kInf, -0.0f, 1}, {kNaN, -kInf, -0.0f, 1}, "special x, y, z"},
        {{3, -3, 0, kInf}, {0, -0.0f, 0, 1}, {0, -0.0f, 0, kNaN}, "w infinite: the SSE form gives w = inf * 0"},
    };
    return rows;
}

struct TransformRow {
    float4x4 m;
    float4 input, plain, sse;
    const char* label;
};

const std::vector<TransformRow>& transformRows() {
    const float tiny = 0x1p-24f;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float translation[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    const float sumRow[16] = {1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float permutation[16] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    static const std::vector<TransformRow> rows = {
        {rowsOf(identity), {1.5f, -2, 3.25f, 4}, {1.5f, -2, 3.25f, 4}, {1.5f, -2, 3.25f, 4}, "identity"},
        {rowsOf(identity),
         {1e-30f, 3e30f, -7, 0.1f},
         {1e-30f, 3e30f, -7, 0.1f},
         {1e-30f, 3e30f, -7, 0.1f},
         "identity, wide range"},
        {rowsOf(translation), {1, 2, 3, 1}, {6, 8, 10, 1}, {6, 8, 10, 1}, "translation"},
        {rowsOf(permutation), {1, 2, 3, 4}, {4, 3, 1, 2}, {4, 3, 1, 2}, "rows, not columns"},
        {rowsOf(sumRow),
         {1, tiny, 0, tiny},
         {1, tiny, 0, tiny},
         {1 + 2 * tiny, tiny, 0, tiny},
         "sums in order versus (p0 + p2) + (p1 + p3)"},
        {rowsOf(identity),
         {kNaN, 1, 2, 3},
         {kNaN, kNaN, kNaN, kNaN},
         {kNaN, kNaN, kNaN, kNaN},
         "NaN reaches every row through 0 * NaN"},
    };
    return rows;
}

} // namespace

TEST(Float4Kernels, NormalizeCases) {
    const Form form{"Normalize", Normalize};
    for (const auto& row : normalizeRows())
        EXPECT_TRUE(sameElement(runOne(form, row.input), row.plain)) << row.label;
}

TEST_P(Float4SSEForms, NormalizeCases) {
    const Form form{"NormalizeSSE", impl().normalize};
    for (const auto& row : normalizeRows())
        EXPECT_TRUE(sameEverywhere(form, row.input, row.sse)) << row.label;
}

TEST_P(Float4SSEForms, NormalizeFastCases) {
    const Form form{"NormalizeFastSSE", impl().normalizeFast};
    const float4 finite[] = {{3, 0, 4, 0}, {1, 1, 1, 1}, {0x1p-12f, 0, 0, 0}, {-5, 1e3f, 2, 0.25f}};
    for (const float4& v : finite)
        EXPECT_TRUE(withinEstimateError(runOne(form, v), v));

    const struct {
        float4 input, expected;
        const char* label;
    } rows[] = {
        {{0, 0, 0, 0}, {kNaN, kNaN, kNaN, kNaN}, "zero: infinite estimate, 0 * inf"},
        {{0x1p-70f, 0, 0, 0}, {kInf, kNaN, kNaN, kNaN}, "subnormal squared length reads as zero"},
        {{kInf, 0, 0, 0}, {kNaN, 0, 0, 0}, "infinite length: estimate 0"},
        {{kNaN, 1, 0, 0}, {kNaN, kNaN, kNaN, kNaN}, "NaN"},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(sameEverywhere(form, row.input, row.expected)) << row.label;
}

TEST(Float4Kernels, HomogenizeCases) {
    const Form form{"Homogenize", Homogenize};
    for (const auto& row : homogenizeRows())
        EXPECT_TRUE(sameElement(runOne(form, row.input), row.plain)) << row.label;
}

TEST_P(Float4SSEForms, HomogenizeCases) {
    const Form form{"HomogenizeSSE", impl().homogenize};
    for (const auto& row : homogenizeRows())
        EXPECT_TRUE(sameEverywhere(form, row.input, row.sse)) << row.label;
}

// An element that fails the test is not rewritten with a computed value: every
// bit stays, signalling NaNs and subnormals included. Built from bit patterns in
// memory so that no float passes through a register on the way. Enough
// elements for the blocks of every implementation and a remainder, starting
// both on and between 32-byte boundaries.
void expectRejectedElementsKept(const Form& form) {
    const std::uint32_t payloads[4] = {0x7fa00001u /* signalling NaN */, 0x80000000u, 0x00000001u, 0xff800000u};
    const std::uint32_t ws[] = {0x00000000u, 0x80000000u, 0x34000000u /* threshold */,      0x33ffffffu,
                                0xc0000000u, 0x7fc00000u, 0x7fa00000u /* signalling NaN */, 0xff800000u,
                                0x00000001u};
    const std::size_t n = 2 * std::size(ws) + 1;
    for (std::size_t lead : {0, 1}) {
        Float4Array buffer(n + lead);
        std::vector<std::uint32_t> expected(4 * n);
        for (std::size_t k = 0; k < n; ++k) {
            for (unsigned int i = 0; i < 3; ++i)
                expected[4 * k + i] = payloads[(i + k) % 4];
            expected[4 * k + 3] = ws[(k * 5) % std::size(ws)];
        }
        std::memcpy(static_cast<void*>(buffer.data() + lead), expected.data(), 16 * n);
        form.run(buffer.data() + lead, buffer.data() + lead + n);
        std::vector<std::uint32_t> actual(4 * n);
        std::memcpy(actual.data(), buffer.data() + lead, 16 * n);
        for (std::size_t k = 0; k < 4 * n; ++k) {
            EXPECT_EQ(actual[k], expected[k])
                << form.name << ": element " << k / 4 << ", component " << k % 4 << ", starting at element " << lead;
        }
    }
}

TEST(Float4Kernels, HomogenizeLeavesRejectedElementsBitForBit) {
    expectRejectedElementsKept({"Homogenize", Homogenize});
}

TEST_P(Float4SSEForms, HomogenizeLeavesRejectedElementsBitForBit) {
    expectRejectedElementsKept({"HomogenizeSSE", impl().homogenize});
}

TEST(Float4Kernels, TransformCases) {
    for (const auto& row : transformRows()) {
        const Form form{"Transform", [&](float4* f, const float4* l) { Transform(row.m, f, l); }};
        EXPECT_TRUE(sameElement(runOne(form, row.input), row.plain)) << row.label;
    }
}

TEST_P(Float4SSEForms, TransformCases) {
    for (const auto& row : transformRows()) {
        EXPECT_TRUE(sameEverywhere(transformBy(row.m), row.input, row.sse)) << row.label;
    }
}

void expectEmptyRangeWritesNothing(const Form& form) {
    Float4Array buffer(9, float4(0, 0, 0, 2));
    form.run(buffer.data() + 4, buffer.data() + 4);
    for (const float4& v : buffer)
        EXPECT_TRUE(sameElement(v, float4(0, 0, 0, 2))) << form.name;
}

TEST(Float4Kernels, EmptyRangeWritesNothing) {
    const float4x4 m(3.0f);
    expectEmptyRangeWritesNothing({"Normalize", Normalize});
    expectEmptyRangeWritesNothing({"Homogenize", Homogenize});
    expectEmptyRangeWritesNothing({"Transform", [&](float4* f, const float4* l) { Transform(m, f, l); }});
}

TEST_P(Float4SSEForms, EmptyRangeWritesNothing) {
    const float4x4 m(3.0f);
    expectEmptyRangeWritesNothing({"NormalizeSSE", impl().normalize});
    expectEmptyRangeWritesNothing({"NormalizeFastSSE", impl().normalizeFast});
    expectEmptyRangeWritesNothing({"HomogenizeSSE", impl().homogenize});
    expectEmptyRangeWritesNothing(transformBy(m));
}

TEST(Float4Kernels, SupportsSSEReportsTheProcessorsSSE2) {
    // Off x86 the portable forms are never advertised; on x86 the answer is
    // the processor's SSE2 flag, as the compiler's run time reads it.
    if (!kOnX86) {
        EXPECT_FALSE(SupportsSSE());
    } else {
        EXPECT_EQ(SupportsSSE(), cpusupport::hasSSE2());
        if (sizeof(void*) == 8) {
            EXPECT_TRUE(SupportsSSE()) << "SSE2 is part of x86-64";
        }
    }
}

// The run-time choice, made from the features as the library reads them: a
// processor with AVX must get the AVX implementation, not silently the
// narrower one; off x86 the portable one serves. Forcing reports the choice
// it replaces, and only what the processor runs can be forced.
TEST(Float4Kernels, ChoosesTheWidestImplementationTheProcessorRuns) {
    using detail::Float4Implementation;
    const Float4Implementation expected = cpusupport::isAArch64() ? Float4Implementation::NEON
                                          : !kOnX86               ? Float4Implementation::Portable
                                          : cpusupport::hasAVX()  ? Float4Implementation::AVX
                                                                  : Float4Implementation::SSE2;
    Float4Implementation chosen{};
    ASSERT_TRUE(detail::forceImplementation(Float4Implementation::Portable, &chosen));
    EXPECT_EQ(chosen, expected);
    struct Row {
        Float4Implementation impl;
        bool runsHere;
    } rows[] = {{Float4Implementation::Portable, true},
                {Float4Implementation::SSE2, kOnX86 && cpusupport::hasSSE2()},
                {Float4Implementation::AVX, kOnX86 && cpusupport::hasAVX()},
                {Float4Implementation::NEON, cpusupport::isAArch64()}};
    for (const Row& row : rows) {
        Float4Implementation before{};
        EXPECT_EQ(detail::forceImplementation(row.impl, &before), row.runsHere) << static_cast<int>(row.impl);
        if (row.runsHere) {
            Float4Implementation now{};
            EXPECT_TRUE(detail::forceImplementation(row.impl, &now));
            EXPECT_EQ(now, row.impl) << "a forced implementation stays in use";
        }
    }
    EXPECT_EQ(detail::forceKernelImplementation(detail::KernelFamily::Float4, 4), -1) << "no such implementation";
    EXPECT_EQ(detail::forceKernelImplementation(detail::KernelFamily::Float4, -1), -1) << "no such implementation";
    ASSERT_TRUE(detail::forceImplementation(expected));
}

// The implementation is chosen at the first call of an SSE form. Each test
// runs in a process of its own, so here that first call comes from many
// threads at once; each must get a working implementation (and the
// ThreadSanitizer build sees no race in the choice).
TEST(Float4Kernels, FirstCallsFromManyThreads) {
    if (kOnX86 && !cpusupport::hasSSE2()) GTEST_SKIP() << "the processor lacks SSE2";
    constexpr unsigned int kThreads = 8;
    constexpr std::size_t n = 37;
    const float4x4 m = Generator(0x5eed0030u).matrix();
    Float4Array input(n);
    Generator gen(0x5eed0031u);
    for (float4& v : input)
        v = gen.vector();
    std::vector<Float4Array> outputs(kThreads, input);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] { TransformSSE(m, outputs[t].data(), outputs[t].data() + n); });
    }
    for (std::thread& t : threads)
        t.join();
    for (unsigned int t = 0; t < kThreads; ++t) {
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_TRUE(sameElement(outputs[t][k], modelTransformSSE(m, input[k])))
                << "thread " << t << ", element " << k;
        }
    }
}

// ---------------------------------------------------------------- the natural alignment

// The plain forms need only the alignment of float: ranges that start 4, 8
// and 12 bytes past a 16-byte boundary, against the per-element operations,
// with the bytes around the range untouched.
TEST(Float4Kernels, PlainFormsAtTheAlignmentOfFloat) {
    const float4x4 m = Generator(0x5eed0020u).matrix();
    const struct {
        const char* name;
        std::function<void(float4*, const float4*)> run;
        std::function<float4(const float4&)> element;
    } forms[] = {
        {"Normalize", Normalize,
         [](float4 v) {
             normalize(v);
             return v;
         }},
        {"Homogenize", Homogenize,
         [](float4 v) {
             if (v.w > kThreshold) v = float4(v.x / v.w, v.y / v.w, v.z / v.w, 1.0f);
             return v;
         }},
        {"Transform", [&](float4* f, const float4* l) { Transform(m, f, l); },
         [&](const float4& v) { return m * v; }},
    };
    Generator gen(0x5eed0021u);
    for (const auto& form : forms) {
        for (std::size_t offset : {4, 8, 12}) {
            for (std::size_t n : {1, 5, 17}) {
                std::vector<float4> input(n);
                for (float4& v : input)
                    v = form.name[0] == 'H' ? gen.homogeneous() : gen.vector();
                // Raw storage, 64-byte aligned, with guard bytes on both sides.
                const std::size_t bytes = 64 + offset + 16 * n + 64;
                std::vector<unsigned char, Aligned64<unsigned char>> raw(bytes, 0xA5);
                unsigned char* at = raw.data() + 64 + offset;
                std::memcpy(at, static_cast<const void*>(input.data()), 16 * n);
                float4* first = reinterpret_cast<float4*>(at);
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, offset);
                form.run(first, first + n);
                for (std::size_t k = 0; k < n; ++k) {
                    float4 out;
                    std::memcpy(static_cast<void*>(&out), at + 16 * k, 16);
                    EXPECT_TRUE(sameElement(out, form.element(input[k])))
                        << form.name << ", offset " << offset << ", element " << k << " of " << n;
                }
                for (std::size_t b = 0; b < bytes; ++b) {
                    if (b >= 64 + offset && b < 64 + offset + 16 * n) continue;
                    ASSERT_EQ(raw[b], 0xA5) << form.name << " wrote byte " << b << ", offset " << offset;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- random arrays

// Each SSE form over seeded random arrays of many lengths, starting both on
// and between 32-byte boundaries: bit for bit against the scalar model of its
// order of operations, and within the stated tolerance of the plain form
// where the two are meant to agree.

template <class MakeElement, class Check>
void forEachArray(std::uint32_t seed, MakeElement make, Check check) {
    Generator gen(seed);
    for (std::size_t n : kLengths) {
        for (std::size_t lead : {1, 2}) {
            Float4Array input(n + lead + 1);
            for (float4& v : input)
                v = make(gen);
            check(input, lead, n);
        }
    }
}

// Runs a kernel over elements lead .. lead + n - 1 of a copy of input (the
// others are guards) and returns the copy.
template <class Run>
Float4Array ranOver(const Float4Array& input, std::size_t lead, std::size_t n, Run run) {
    Float4Array out = input;
    run(out.data() + lead, out.data() + lead + n);
    for (std::size_t k = 0; k < lead; ++k)
        EXPECT_TRUE(sameElement(out[k], input[k])) << "wrote before its range";
    EXPECT_TRUE(sameElement(out[lead + n], input[lead + n])) << "wrote past its range, length " << n;
    return out;
}

TEST_P(Float4SSEForms, RandomNormalize) {
    forEachArray(
        0x5eed0001u, [](Generator& g) { return g.vector(); },
        [&](const Float4Array& input, std::size_t lead, std::size_t n) {
            const Float4Array sse = ranOver(input, lead, n, impl().normalize);
            const Float4Array plain = ranOver(input, lead, n, Normalize);
            for (std::size_t k = lead; k < lead + n; ++k) {
                const float4& v = input[k];
                ASSERT_TRUE(sameElement(sse[k], modelNormalizeSSE(v))) << "element " << k << " of " << n;
                const float s = squaredLength(v);
                if (!(s >= kThreshold) || std::isinf(s)) continue;
                for (unsigned int i = 0; i < 4; ++i) {
                    EXPECT_NEAR(sse[k][i], plain[k][i], 0x1p-20f) << describe(v);
                }
            }
        });
}

TEST_P(Float4SSEForms, RandomNormalizeFast) {
    forEachArray(
        0x5eed0002u, [](Generator& g) { return g.vector(); },
        [&](const Float4Array& input, std::size_t lead, std::size_t n) {
            const Float4Array fast = ranOver(input, lead, n, impl().normalizeFast);
            for (std::size_t k = lead; k < lead + n; ++k) {
                const float4& v = input[k];
                if (kHaveEstimateModel && impl().processorEstimate) {
                    ASSERT_TRUE(sameElement(fast[k], scaled(v, modelEstimate(squaredLength(v)))))
                        << "element " << k << " of " << n;
                }
                const float s = squaredLength(v);
                if (s >= std::numeric_limits<float>::min() && std::isfinite(s) && !std::isnan(s)) {
                    EXPECT_TRUE(withinEstimateError(fast[k], v));
                }
            }
        });
}

TEST_P(Float4SSEForms, RandomHomogenize) {
    forEachArray(
        0x5eed0003u, [](Generator& g) { return g.homogeneous(); },
        [&](const Float4Array& input, std::size_t lead, std::size_t n) {
            const Float4Array sse = ranOver(input, lead, n, impl().homogenize);
            const Float4Array plain = ranOver(input, lead, n, Homogenize);
            for (std::size_t k = lead; k < lead + n; ++k) {
                const float4& v = input[k];
                ASSERT_TRUE(sameElement(sse[k], modelHomogenizeSSE(v))) << "element " << k << " of " << n;
                if (!(v.w > kThreshold)) {
                    EXPECT_TRUE(sameElement(plain[k], v));
                    continue;
                }
                if (std::isinf(v.w)) continue; // documented among the cases
                // x / w against x * (1 / w): one extra rounding at most.
                for (unsigned int i = 0; i < 3; ++i) {
                    const float p = plain[k][i];
                    if (!std::isfinite(p)) continue;
                    EXPECT_LE(std::fabs(sse[k][i] - p),
                              0x1p-22f * std::fabs(p) + 2 * std::numeric_limits<float>::denorm_min())
                        << describe(v);
                }
                EXPECT_EQ(plain[k].w, 1.0f);
                EXPECT_TRUE(sse[k].w == 1.0f || sse[k].w == 0x1.fffffep-1f) << describe(v);
            }
        });
}

TEST_P(Float4SSEForms, RandomTransform) {
    Generator matrices(0x5eed0004u);
    for (int trial = 0; trial < 4; ++trial) {
        const float4x4 m = matrices.matrix();
        forEachArray(
            0x5eed0010u + trial, [](Generator& g) { return g.vector(); },
            [&](const Float4Array& input, std::size_t lead, std::size_t n) {
                const Float4Array sse = ranOver(input, lead, n, transformBy(m).run);
                const Float4Array plain = ranOver(input, lead, n,
                                                  [&](float4* f, const float4* l) { Transform(m, f, l); });
                for (std::size_t k = lead; k < lead + n; ++k) {
                    const float4& v = input[k];
                    ASSERT_TRUE(sameElement(sse[k], modelTransformSSE(m, v))) << "element " << k << " of " << n;
                    for (unsigned int i = 0; i < 4; ++i) {
                        double magnitude = 0;
                        for (unsigned int j = 0; j < 4; ++j)
                            magnitude += std::fabs(double(m(i, j)) * v[j]);
                        if (!std::isfinite(magnitude)) continue;
                        EXPECT_LE(std::fabs(double(sse[k][i]) - plain[k][i]), 0x1p-21 * magnitude + 1e-45)
                            << describe(v) << ", row " << i;
                    }
                }
            });
    }
}

// ---------------------------------------------------------------- recorded results

// The scalar models above are plain float code, and off x86 so are the SSE
// forms: there the models would only restate the code under test. These
// digests were recorded on x86 from the 128-bit SSE instructions; since the
// results are the same everywhere, bit for bit, every target and every
// implementation is held to them. (NormalizeFastSSE is left out: the
// estimate belongs to the processor, and it is checked against its error
// bound instead.) Each digest covers 256 elements; NaNs count as one value.

namespace {

constexpr std::size_t kDigestBlock = 256;
constexpr std::size_t kDigestBlocks = 16;

struct RecordedDigests {
    std::uint64_t normalize[kDigestBlocks];
    std::uint64_t homogenize[kDigestBlocks];
    std::uint64_t transform[kDigestBlocks];
};

#include "Float4KernelsRecorded.inc"

// FNV-1a, 64 bits, over the component patterns of each block.
std::vector<std::uint64_t> digestsOf(const float4* first, std::size_t n) {
    std::vector<std::uint64_t> digests;
    for (std::size_t b = 0; b < n; b += kDigestBlock) {
        std::uint64_t h = 0xcbf29ce484222325u;
        for (std::size_t k = b; k < b + kDigestBlock; ++k) {
            for (unsigned int i = 0; i < 4; ++i) {
                const std::uint32_t bits = std::isnan(first[k][i]) ? 0x7fc00000u : bitsOf(first[k][i]);
                for (unsigned int byte = 0; byte < 4; ++byte) {
                    h = (h ^ ((bits >> (8 * byte)) & 0xffu)) * 0x100000001b3u;
                }
            }
        }
        digests.push_back(h);
    }
    return digests;
}

// The inputs: seeded, identical on every target; the range starts between
// two 32-byte boundaries.
Float4Array recordedInput(std::uint32_t seed, bool homogeneous) {
    Generator gen(seed);
    Float4Array a(1 + kDigestBlock * kDigestBlocks);
    for (float4& v : a)
        v = homogeneous ? gen.homogeneous() : gen.vector();
    return a;
}

std::string asTable(const char* name, const std::vector<std::uint64_t>& digests) {
    std::ostringstream os;
    os << "    {// " << name << "\n";
    for (std::size_t k = 0; k < digests.size(); ++k) {
        os << (k % 4 == 0 ? "     " : " ") << "0x" << std::hex << std::setw(16) << std::setfill('0') << digests[k]
           << "u,";
        if (k % 4 == 3) os << "\n";
    }
    return os.str() + "    },\n";
}

} // namespace

TEST_P(Float4SSEForms, ResultsRecordedFromTheSSEInstructions) {
    Float4Array normalized = recordedInput(0x5eed0101u, false);
    impl().normalize(normalized.data() + 1, normalized.data() + normalized.size());
    Float4Array homogenized = recordedInput(0x5eed0102u, true);
    impl().homogenize(homogenized.data() + 1, homogenized.data() + homogenized.size());
    // Four matrices, a quarter of the elements each.
    Float4Array transformed = recordedInput(0x5eed0103u, false);
    Generator matrices(0x5eed0104u);
    const std::size_t quarter = kDigestBlock * kDigestBlocks / 4;
    for (std::size_t q = 0; q < 4; ++q) {
        impl().transform(matrices.matrix(), transformed.data() + 1 + q * quarter,
                         transformed.data() + 1 + (q + 1) * quarter);
    }

    const std::vector<std::uint64_t> n = digestsOf(normalized.data() + 1, normalized.size() - 1);
    const std::vector<std::uint64_t> h = digestsOf(homogenized.data() + 1, homogenized.size() - 1);
    const std::vector<std::uint64_t> t = digestsOf(transformed.data() + 1, transformed.size() - 1);
    bool same = true;
    for (std::size_t b = 0; b < kDigestBlocks; ++b) {
        EXPECT_EQ(n[b], kRecorded.normalize[b]) << "NormalizeSSE, elements " << b * kDigestBlock << " on";
        EXPECT_EQ(h[b], kRecorded.homogenize[b]) << "HomogenizeSSE, elements " << b * kDigestBlock << " on";
        EXPECT_EQ(t[b], kRecorded.transform[b]) << "TransformSSE, elements " << b * kDigestBlock << " on";
        same = same && n[b] == kRecorded.normalize[b] && h[b] == kRecorded.homogenize[b] &&
               t[b] == kRecorded.transform[b];
    }
    if (!same) {
        ADD_FAILURE() << "the digests of this run, to record from the SSE2 implementation on x86:\n"
                      << asTable("NormalizeSSE", n) << asTable("HomogenizeSSE", h) << asTable("TransformSSE", t);
    }
}
