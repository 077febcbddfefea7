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
#include <vector>

#if defined(__SSE__)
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
// the alignment of float.
template <class T>
struct Aligned16 {
    using value_type = T;
    Aligned16() = default;
    template <class U>
    Aligned16(const Aligned16<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(16))); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(16)); }
    friend bool operator==(const Aligned16&, const Aligned16&) { return true; }
    friend bool operator!=(const Aligned16&, const Aligned16&) { return false; }
};
using Float4Array = std::vector<float4, Aligned16<float4>>;

// ---------------------------------------------------------------- comparison

std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Equal bits, or both NaN: NaN payloads depend on operand order, which the
// compiler is free to swap, so they are not part of any result.
bool sameResult(float a, float b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); }

std::string describe(const float4& v) {
    std::ostringstream os;
    os << std::setprecision(9) << v << " [" << std::hex;
    for (unsigned int i = 0; i < 4; ++i) os << (i ? " " : "") << bitsOf(v[i]);
    return os.str() + "]";
}

::testing::AssertionResult sameElement(const float4& actual, const float4& expected) {
    for (unsigned int i = 0; i < 4; ++i) {
        if (!sameResult(actual[i], expected[i])) {
            return ::testing::AssertionFailure()
                   << "got " << describe(actual) << ", expected " << describe(expected) << " (component " << i << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- the forms

using Kernel = std::function<void(float4*, const float4*)>;

struct Form {
    const char* name;
    Kernel run;
    bool sse;
};

// A form of the SSE family can run here: everywhere off x86 (portable code),
// and on x86 when the processor says so.
bool canRun(const Form& form) { return !form.sse || !kOnX86 || SupportsSSE(); }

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

float4x4 rowsOf(const float (&e)[16]) {
    float4x4 m;
    for (unsigned int k = 0; k < 16; ++k) m.e[k] = e[k];
    return m;
}

// ---------------------------------------------------------------- scalar models

// The SSE order of operations, one element at a time, in plain float code.
float squaredLength(const float4& v) {
    const float q0 = v.x * v.x, q1 = v.y * v.y, q2 = v.z * v.z, q3 = v.w * v.w;
    return (q1 + q3) + (q0 + q2);
}

float4 scaled(float4 v, float r) {
    for (float& c : v) c = c * r;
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

class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // Magnitudes spread over many binades, with zeros of both signs and a
    // sprinkling of NaNs and infinities.
    float component(int minExponent, int maxExponent) {
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (pick == 0) return kNaN;
        if (pick == 1) return coin() ? kInf : -kInf;
        if (pick < 8) return coin() ? 0.0f : -0.0f;
        const float unit = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_);
        return std::ldexp(unit, std::uniform_int_distribution<int>(minExponent, maxExponent)(rng_));
    }

    // An element whose components share one scale, so that its squared length
    // falls on either side of the threshold about equally often.
    float4 vector() {
        const int e = std::uniform_int_distribution<int>(-16, 20)(rng_);
        return float4(component(e - 4, e), component(e - 4, e), component(e - 4, e), component(e - 4, e));
    }

    // w above, at and below the threshold, negative, zero, NaN and infinite.
    float4 homogeneous() {
        float w;
        const int pick = std::uniform_int_distribution<int>(0, 19)(rng_);
        switch (pick) {
        case 0: w = kThreshold; break;
        case 1: w = std::nextafter(kThreshold, 0.0f); break;
        case 2: w = 0.0f; break;
        case 3: w = -std::ldexp(1.0f, std::uniform_int_distribution<int>(-30, 10)(rng_)); break;
        case 4: w = coin() ? kNaN : kInf; break;
        default: w = std::ldexp(std::uniform_real_distribution<float>(0.5f, 1.0f)(rng_),
                                std::uniform_int_distribution<int>(-25, 12)(rng_));
        }
        return float4(component(-20, 20), component(-20, 20), component(-20, 20), w);
    }

    float4x4 matrix() {
        float4x4 m;
        for (float& x : m) x = std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_),
                                          std::uniform_int_distribution<int>(-4, 4)(rng_));
        return m;
    }

private:
    bool coin() { return (rng_() & 1u) != 0; }
    std::mt19937 rng_;
};

// Lengths around the four-element blocks of the SSE forms and beyond.
const std::size_t kLengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 31, 64, 255, 1027};

} // namespace

// ---------------------------------------------------------------- documented cases

TEST(Float4Kernels, NormalizeCases) {
    const float t = 0x1p-12f;
    const struct {
        float4 input, plain, sse;
        const char* label;
    } rows[] = {
        {{3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}, {0.6f, 0, 0.8f, 0}, "3-4-5 triangle"},
        {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, "all four components count"},
        {{0, 0, 0, -2}, {0, 0, 0, -1}, {0, 0, 0, -1}, "w alone"},
        {{t, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, "squared length 2^-24 is below the threshold"},
        {{-t, 0, -0.0f, 0}, {-1, 0, -0.0f, 0}, {-0.0f, 0, -0.0f, 0}, "zeros below the threshold keep their sign"},
        {{t, t, 0, 0}, {0.70710677f, 0.70710677f, 0, 0}, {0.70710677f, 0.70710677f, 0, 0},
         "squared length exactly 2^-23 is normalised"},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, "zero stays zero"},
        {{kNaN, 1, 2, 3}, {kNaN, kNaN, kNaN, kNaN}, {kNaN, 0, 0, 0}, "NaN: the SSE form scales by 0"},
        {{kInf, 1, 0, 0}, {kNaN, 0, 0, 0}, {kNaN, 0, 0, 0}, "infinite component"},
        {{0x1p70f, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, "squared length overflows"},
    };
    const Form forms[] = {{"Normalize", Normalize, false}, {"NormalizeSSE", NormalizeSSE, true}};
    for (const Form& form : forms) {
        if (!canRun(form)) continue;
        for (const auto& row : rows) {
            EXPECT_TRUE(sameElement(runOne(form, row.input), form.sse ? row.sse : row.plain))
                << form.name << ": " << row.label;
        }
    }
}

TEST(Float4Kernels, NormalizeFastCases) {
    const Form form{"NormalizeFastSSE", NormalizeFastSSE, true};
    if (!canRun(form)) GTEST_SKIP() << "no SSE2";
    const float4 finite[] = {{3, 0, 4, 0}, {1, 1, 1, 1}, {0x1p-12f, 0, 0, 0}, {-5, 1e3f, 2, 0.25f}};
    for (const float4& v : finite) EXPECT_TRUE(withinEstimateError(runOne(form, v), v));

    const struct {
        float4 input, expected;
        const char* label;
    } rows[] = {
        {{0, 0, 0, 0}, {kNaN, kNaN, kNaN, kNaN}, "zero: infinite estimate, 0 * inf"},
        {{0x1p-70f, 0, 0, 0}, {kInf, kNaN, kNaN, kNaN}, "subnormal squared length reads as zero"},
        {{kInf, 0, 0, 0}, {kNaN, 0, 0, 0}, "infinite length: estimate 0"},
        {{kNaN, 1, 0, 0}, {kNaN, kNaN, kNaN, kNaN}, "NaN"},
    };
    for (const auto& row : rows) EXPECT_TRUE(sameElement(runOne(form, row.input), row.expected)) << row.label;
}

TEST(Float4Kernels, HomogenizeCases) {
    const float above = 0x1p-22f;
    const struct {
        float4 input, plain, sse;
        const char* label;
    } rows[] = {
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
    const Form forms[] = {{"Homogenize", Homogenize, false}, {"HomogenizeSSE", HomogenizeSSE, true}};
    for (const Form& form : forms) {
        if (!canRun(form)) continue;
        for (const auto& row : rows) {
            EXPECT_TRUE(sameElement(runOne(form, row.input), form.sse ? row.sse : row.plain))
                << form.name << ": " << row.label;
        }
    }
}

// An element that fails the test is not rewritten with a computed value: every
// bit stays, signalling NaNs and subnormals included. Built from bit patterns in
// memory so that no float passes through a register on the way.
TEST(Float4Kernels, HomogenizeLeavesRejectedElementsBitForBit) {
    const std::uint32_t payloads[4] = {0x7fa00001u /* signalling NaN */, 0x80000000u, 0x00000001u, 0xff800000u};
    const std::uint32_t ws[] = {0x00000000u, 0x80000000u, 0x34000000u /* threshold */, 0x33ffffffu, 0xc0000000u,
                                0x7fc00000u, 0x7fa00000u /* signalling NaN */, 0xff800000u, 0x00000001u};
    const Form forms[] = {{"Homogenize", Homogenize, false}, {"HomogenizeSSE", HomogenizeSSE, true}};
    for (const Form& form : forms) {
        if (!canRun(form)) continue;
        // Enough elements for both the four-element blocks and the remainder.
        const std::size_t n = std::size(ws);
        Float4Array buffer(n);
        std::vector<std::uint32_t> expected(4 * n);
        for (std::size_t k = 0; k < n; ++k) {
            for (unsigned int i = 0; i < 3; ++i) expected[4 * k + i] = payloads[(i + k) % 4];
            expected[4 * k + 3] = ws[k];
        }
        std::memcpy(static_cast<void*>(buffer.data()), expected.data(), 16 * n);
        form.run(buffer.data(), buffer.data() + n);
        std::vector<std::uint32_t> actual(4 * n);
        std::memcpy(actual.data(), buffer.data(), 16 * n);
        for (std::size_t k = 0; k < 4 * n; ++k) {
            EXPECT_EQ(actual[k], expected[k]) << form.name << ": element " << k / 4 << ", component " << k % 4;
        }
    }
}

TEST(Float4Kernels, TransformCases) {
    const float tiny = 0x1p-24f;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float translation[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    const float sumRow[16] = {1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float permutation[16] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    const struct {
        float4x4 m;
        float4 input, plain, sse;
        const char* label;
    } rows[] = {
        {rowsOf(identity), {1.5f, -2, 3.25f, 4}, {1.5f, -2, 3.25f, 4}, {1.5f, -2, 3.25f, 4}, "identity"},
        {rowsOf(identity), {1e-30f, 3e30f, -7, 0.1f}, {1e-30f, 3e30f, -7, 0.1f}, {1e-30f, 3e30f, -7, 0.1f},
         "identity, wide range"},
        {rowsOf(translation), {1, 2, 3, 1}, {6, 8, 10, 1}, {6, 8, 10, 1}, "translation"},
        {rowsOf(permutation), {1, 2, 3, 4}, {4, 3, 1, 2}, {4, 3, 1, 2}, "rows, not columns"},
        {rowsOf(sumRow), {1, tiny, 0, tiny}, {1, tiny, 0, tiny}, {1 + 2 * tiny, tiny, 0, tiny},
         "sums in order versus (p0 + p2) + (p1 + p3)"},
        {rowsOf(identity), {kNaN, 1, 2, 3}, {kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN},
         "NaN reaches every row through 0 * NaN"},
    };
    for (const auto& row : rows) {
        const Form forms[] = {
            {"Transform", [&](float4* f, const float4* l) { Transform(row.m, f, l); }, false},
            {"TransformSSE", [&](float4* f, const float4* l) { TransformSSE(row.m, f, l); }, true},
        };
        for (const Form& form : forms) {
            if (!canRun(form)) continue;
            EXPECT_TRUE(sameElement(runOne(form, row.input), form.sse ? row.sse : row.plain))
                << form.name << ": " << row.label;
        }
    }
}

TEST(Float4Kernels, EmptyRangeWritesNothing) {
    const float4x4 m(3.0f);
    const Form forms[] = {
        {"Normalize", Normalize, false},
        {"Homogenize", Homogenize, false},
        {"Transform", [&](float4* f, const float4* l) { Transform(m, f, l); }, false},
        {"NormalizeSSE", NormalizeSSE, true},
        {"NormalizeFastSSE", NormalizeFastSSE, true},
        {"HomogenizeSSE", HomogenizeSSE, true},
        {"TransformSSE", [&](float4* f, const float4* l) { TransformSSE(m, f, l); }, true},
    };
    for (const Form& form : forms) {
        if (!canRun(form)) continue;
        Float4Array buffer(9, float4(0, 0, 0, 2));
        form.run(buffer.data() + 4, buffer.data() + 4);
        for (const float4& v : buffer) EXPECT_TRUE(sameElement(v, float4(0, 0, 0, 2))) << form.name;
    }
}

TEST(Float4Kernels, SupportsSSE) {
    // SSE2 is part of x86-64; off x86 the portable forms are never advertised.
    if (!kOnX86) {
        EXPECT_FALSE(SupportsSSE());
    } else if (sizeof(void*) == 8) {
        EXPECT_TRUE(SupportsSSE());
    }
    EXPECT_EQ(SupportsSSE(), SupportsSSE());
}

// ---------------------------------------------------------------- random arrays

// Each SSE form over seeded random arrays of many lengths: bit for bit against
// the scalar model of its order of operations, and within the stated tolerance
// of the plain form where the two are meant to agree.
class Float4KernelsRandom : public ::testing::Test {
protected:
    void SetUp() override {
        if (kOnX86 && !SupportsSSE()) GTEST_SKIP() << "no SSE2";
    }

    template <class MakeElement, class Check>
    void forEachArray(std::uint32_t seed, MakeElement make, Check check) {
        Generator gen(seed);
        for (std::size_t n : kLengths) {
            Float4Array input(n + 2);
            for (float4& v : input) v = make(gen);
            check(input, n);
        }
    }
};

// Runs kernel over elements 1 .. n of a copy of input (the first and last are
// guards) and returns the copy.
template <class Run>
Float4Array ranOver(const Float4Array& input, std::size_t n, Run run) {
    Float4Array out = input;
    run(out.data() + 1, out.data() + 1 + n);
    EXPECT_TRUE(sameElement(out[0], input[0])) << "wrote before its range, length " << n;
    EXPECT_TRUE(sameElement(out[n + 1], input[n + 1])) << "wrote past its range, length " << n;
    return out;
}

TEST_F(Float4KernelsRandom, NormalizeSSE) {
    forEachArray(
        0x5eed0001u, [](Generator& g) { return g.vector(); },
        [](const Float4Array& input, std::size_t n) {
            const Float4Array sse = ranOver(input, n, NormalizeSSE);
            const Float4Array plain = ranOver(input, n, Normalize);
            for (std::size_t k = 1; k <= n; ++k) {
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

TEST_F(Float4KernelsRandom, NormalizeFastSSE) {
    forEachArray(
        0x5eed0002u, [](Generator& g) { return g.vector(); },
        [](const Float4Array& input, std::size_t n) {
            const Float4Array fast = ranOver(input, n, NormalizeFastSSE);
            for (std::size_t k = 1; k <= n; ++k) {
                const float4& v = input[k];
                if (kHaveEstimateModel) {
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

TEST_F(Float4KernelsRandom, HomogenizeSSE) {
    forEachArray(
        0x5eed0003u, [](Generator& g) { return g.homogeneous(); },
        [](const Float4Array& input, std::size_t n) {
            const Float4Array sse = ranOver(input, n, HomogenizeSSE);
            const Float4Array plain = ranOver(input, n, Homogenize);
            for (std::size_t k = 1; k <= n; ++k) {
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
                    EXPECT_LE(std::fabs(sse[k][i] - p), 0x1p-22f * std::fabs(p) + 2 * std::numeric_limits<float>::denorm_min())
                        << describe(v);
                }
                EXPECT_EQ(plain[k].w, 1.0f);
                EXPECT_TRUE(sse[k].w == 1.0f || sse[k].w == 0x1.fffffep-1f) << describe(v);
            }
        });
}

TEST_F(Float4KernelsRandom, TransformSSE) {
    Generator matrices(0x5eed0004u);
    for (int trial = 0; trial < 4; ++trial) {
        const float4x4 m = matrices.matrix();
        forEachArray(
            0x5eed0010u + trial, [](Generator& g) { return g.vector(); },
            [&](const Float4Array& input, std::size_t n) {
                const Float4Array sse = ranOver(input, n, [&](float4* f, const float4* l) { TransformSSE(m, f, l); });
                const Float4Array plain = ranOver(input, n, [&](float4* f, const float4* l) { Transform(m, f, l); });
                for (std::size_t k = 1; k <= n; ++k) {
                    const float4& v = input[k];
                    ASSERT_TRUE(sameElement(sse[k], modelTransformSSE(m, v))) << "element " << k << " of " << n;
                    for (unsigned int i = 0; i < 4; ++i) {
                        double magnitude = 0;
                        for (unsigned int j = 0; j < 4; ++j) magnitude += std::fabs(double(m(i, j)) * v[j]);
                        if (!std::isfinite(magnitude)) continue;
                        EXPECT_LE(std::fabs(double(sse[k][i]) - plain[k][i]), 0x1p-21 * magnitude + 1e-45)
                            << describe(v) << ", row " << i;
                    }
                }
            });
    }
}
