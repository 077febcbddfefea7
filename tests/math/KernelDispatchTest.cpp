// SPDX-License-Identifier: Apache-2.0
// The one dispatch mechanism of the kernel families, through the shipped
// library and its test hook: what the processor runs as the library reads it,
// against the compiler run-time's own reading; the lazy choice; forcing; and
// first calls racing from many threads.

#include <tev_core.h>

#include "math/KernelDispatch.h"
#include "math/KernelHook.h"
#include "support/ProcessorProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace TEV;
using detail::Float4Implementation;
using detail::KernelFamily;

namespace {

struct Row {
    const char* label;
    KernelFamily family;
    int implementation;
    bool runsHere; // read without the library
};

// Each family's implementations in the order the library should prefer them.
std::vector<Row> rows() {
    return {
        {"Float4 AVX", KernelFamily::Float4, static_cast<int>(Float4Implementation::AVX), cpusupport::hasAVX()},
        {"Float4 SSE2", KernelFamily::Float4, static_cast<int>(Float4Implementation::SSE2), cpusupport::hasSSE2()},
        {"Float4 NEON", KernelFamily::Float4, static_cast<int>(Float4Implementation::NEON), cpusupport::isAArch64()},
        {"Float4 Portable", KernelFamily::Float4, static_cast<int>(Float4Implementation::Portable), true},
        {"HalfArrays AVX512", KernelFamily::HalfArrays, static_cast<int>(HalfArrayImplementation::AVX512),
         cpusupport::hasAVX512AndF16C()},
        {"HalfArrays AVX2", KernelFamily::HalfArrays, static_cast<int>(HalfArrayImplementation::AVX2),
         cpusupport::hasAVX2AndF16C()},
        {"HalfArrays SSE2", KernelFamily::HalfArrays, static_cast<int>(HalfArrayImplementation::SSE2),
         cpusupport::hasSSE2()},
        {"HalfArrays NEON", KernelFamily::HalfArrays, static_cast<int>(HalfArrayImplementation::NEON),
         cpusupport::isAArch64()},
        {"HalfArrays Portable", KernelFamily::HalfArrays, static_cast<int>(HalfArrayImplementation::Portable), true},
    };
}

// The first implementation of a family, in that order, that runs here.
int preferred(KernelFamily family) {
    for (const Row& row : rows()) {
        if (row.family == family && row.runsHere) return row.implementation;
    }
    return -1;
}

} // namespace

// Each implementation can be forced exactly where the processor (and the
// system, for the 256-bit and 512-bit registers) runs it; the library's first
// choice is the one it prefers among them. Off x86 and aarch64 only the portable ones exist.
TEST(KernelDispatch, ForcesWhatTheProcessorRunsAndChoosesTheFastest) {
    for (KernelFamily family : {KernelFamily::Float4, KernelFamily::HalfArrays}) {
        // The first call of the family in this process: forcing reports the
        // implementation the library chose.
        const int chosen = detail::forceKernelImplementation(family, 0);
        EXPECT_EQ(chosen, preferred(family)) << "family " << static_cast<int>(family);
        EXPECT_EQ(detail::forceKernelImplementation(family, chosen), 0) << "the forced one was in use";
    }
    EXPECT_EQ(static_cast<int>(HalfArrayImplementationInUse()), preferred(KernelFamily::HalfArrays));
    for (const Row& row : rows()) {
        const int before = detail::forceKernelImplementation(row.family, row.implementation);
        EXPECT_EQ(before >= 0, row.runsHere) << row.label;
        if (before >= 0) {
            EXPECT_EQ(detail::forceKernelImplementation(row.family, before), row.implementation) << row.label;
        }
    }
    const std::pair<KernelFamily, int> pastTheEnumerations[] = {
        {KernelFamily::Float4, static_cast<int>(Float4Implementation::NEON) + 1},
        {KernelFamily::HalfArrays, static_cast<int>(HalfArrayImplementation::AVX512) + 1},
    };
    for (const auto& [family, past] : pastTheEnumerations) {
        EXPECT_EQ(detail::forceKernelImplementation(family, -1), -1) << "below the enumeration";
        EXPECT_EQ(detail::forceKernelImplementation(family, past), -1) << "past the enumeration";
    }
    EXPECT_EQ(detail::forceKernelImplementation(static_cast<KernelFamily>(2), 0), -1) << "no such family";
    EXPECT_EQ(static_cast<int>(HalfArrayImplementationInUse()), preferred(KernelFamily::HalfArrays))
        << "refused requests change nothing";
}

// The hook of release 1.0 still forces the half arrays.
TEST(KernelDispatch, TheEarlierHalfArrayHookForwards) {
    EXPECT_TRUE(detail::forceHalfArrayImplementation(HalfArrayImplementation::Portable));
    EXPECT_EQ(HalfArrayImplementationInUse(), HalfArrayImplementation::Portable);
    EXPECT_EQ(detail::forceHalfArrayImplementation(HalfArrayImplementation::AVX2), cpusupport::hasAVX2AndF16C());
    EXPECT_FALSE(detail::forceHalfArrayImplementation(static_cast<HalfArrayImplementation>(7)));
}

// SupportsSSE reads the processor afresh; it agrees with the SSE2 bit.
TEST(KernelDispatch, SupportsSSEIsTheProcessorsSSE2) { EXPECT_EQ(SupportsSSE(), cpusupport::hasSSE2()); }

// Many threads make the first calls of both families at once, while others
// force implementations; each thread sees some implementation the processor
// runs, every time, and the ThreadSanitizer build sees no race.
TEST(KernelDispatch, FirstCallsAndForcingFromManyThreads) {
    constexpr unsigned int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> bad{0};
    std::atomic<bool> go{false};
    // The implementations that run here, which need not be consecutive
    // enumerators (on aarch64 the half arrays have Portable and NEON only).
    std::vector<int> float4Runs, halfRuns;
    for (const Row& row : rows()) {
        if (row.runsHere) (row.family == KernelFamily::Float4 ? float4Runs : halfRuns).push_back(row.implementation);
    }
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Yielding lets the starting thread run where threads take turns
            // on one core (under Valgrind a spinning thread can hold it for
            // minutes).
            while (!go.load()) {
                std::this_thread::yield();
            }
            alignas(16) float4 v[3] = {float4(3, 4, 0, 0), float4(0, 0, 0, 2), float4(1, 1, 1, 1)};
            half h[4];
            const float f[4] = {1.0f, -2.0f, 0.5f, 65504.0f};
            float back[4];
            for (int round = 0; round < kRounds; ++round) {
                if (t % 2 == 0) {
                    v[0] = float4(3, 4, 0, 0);
                    NormalizeSSE(v, v + 1);
                    FloatToHalf(f, f + 4, h);
                    HalfToFloat(h, h + 4, back);
                    if (v[0].x != 0.6f || v[0].y != 0.8f) bad.fetch_add(1);
                    for (int k = 0; k < 4; ++k) {
                        if (back[k] != f[k]) bad.fetch_add(1);
                    }
                    const int impl = static_cast<int>(HalfArrayImplementationInUse());
                    if (std::find(halfRuns.begin(), halfRuns.end(), impl) == halfRuns.end()) bad.fetch_add(1);
                } else {
                    const KernelFamily family = round % 2 == 0 ? KernelFamily::Float4 : KernelFamily::HalfArrays;
                    const std::vector<int>& choices = family == KernelFamily::Float4 ? float4Runs : halfRuns;
                    const int wanted = choices[static_cast<std::size_t>(round / 2) % choices.size()];
                    if (detail::forceKernelImplementation(family, wanted) < 0) bad.fetch_add(1);
                }
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(bad.load(), 0);
}

namespace {

// A family of one kernel whose rows stand in the order of preference, not of
// their enumerators: Slow was added after Fast, so it has the higher value.
struct FakeKernels {
    const char* which;
};
enum class Fake { Portable, Fast, Slow };

constexpr FakeKernels kFast{"fast"}, kSlow{"slow"}, kPortable{"portable"};

using Rows = detail::KernelRow<FakeKernels>;
using detail::InstructionSet;

constexpr Rows kFakeRows[] = {
    {Fake::Fast, "fast", InstructionSet::AVX, &kFast},
    {Fake::Slow, "slow", InstructionSet::SSE2, &kSlow},
    {Fake::Portable, "portable", InstructionSet::Baseline, &kPortable},
};

// The same, in a build that lacks the fast kernels.
constexpr Rows kWithoutFast[] = {
    {Fake::Fast, "fast", InstructionSet::AVX, nullptr},
    {Fake::Slow, "slow", InstructionSet::SSE2, &kSlow},
    {Fake::Portable, "portable", InstructionSet::Baseline, &kPortable},
};

detail::CpuFeatures features(bool sse2, bool avx) {
    detail::CpuFeatures f;
    f.sse2 = sse2;
    f.avx = avx;
    return f;
}

} // namespace

// The choice is the first row the processor runs, whatever the enumerators.
TEST(KernelDispatch, PrefersTheEarlierRowOverTheHigherEnumerator) {
    static_assert(static_cast<int>(Fake::Slow) > static_cast<int>(Fake::Fast));
    struct Case {
        const Rows* rows;
        detail::CpuFeatures features;
        const char* expected;
        const char* label;
    };
    const Case cases[] = {
        {kFakeRows, features(true, true), "fast", "both run: the earlier row, though Slow's enumerator is higher"},
        {kFakeRows, features(true, false), "slow", "only SSE2 runs"},
        {kFakeRows, features(false, true), "fast", "only AVX runs"},
        {kFakeRows, features(false, false), "portable", "nothing but the baseline runs"},
        {kWithoutFast, features(true, true), "slow", "a row whose kernels the build lacks is passed over"},
        {kWithoutFast, features(false, false), "portable", "the last row when nothing else qualifies"},
    };
    for (const Case& c : cases) {
        const Rows* row = detail::preferredRow(c.rows, 3, c.features);
        EXPECT_STREQ(row->kernels->which, c.expected) << c.label;
        EXPECT_STREQ(row->name, c.expected) << c.label;
    }
}

// A table serves only with one row per enumerator and a last row that runs
// everywhere.
constexpr Rows kTwiceSlow[] = {
    {Fake::Slow, "slow", InstructionSet::SSE2, &kSlow},
    {Fake::Slow, "slow again", InstructionSet::AVX, &kFast},
    {Fake::Portable, "portable", InstructionSet::Baseline, &kPortable},
};
constexpr Rows kLastNeedsSSE2[] = {
    {Fake::Portable, "portable", InstructionSet::Baseline, &kPortable},
    {Fake::Slow, "slow", InstructionSet::SSE2, &kSlow},
};
static_assert(detail::wellFormed(kFakeRows) && detail::wellFormed(kWithoutFast));
static_assert(!detail::wellFormed(kTwiceSlow) && !detail::wellFormed(kLastNeedsSSE2));

namespace {

std::string named(const detail::CpuFeatures& f) {
    std::string s;
    const std::pair<bool, const char*> all[] = {
        {f.sse2, "sse2"},         {f.avx, "avx"},           {f.f16c, "f16c"},
        {f.avx2, "avx2"},         {f.avx512f, "avx512f"},   {f.avx512dq, "avx512dq"},
        {f.avx512bw, "avx512bw"}, {f.avx512vl, "avx512vl"}, {f.neon, "neon"},
    };
    for (const auto& [has, name] : all) {
        if (has) s += s.empty() ? name : std::string(" ") + name;
    }
    return s;
}

constexpr unsigned int bitOf(unsigned int n) { return 1u << n; }

// OSXSAVE with the XMM and YMM state, and with the opmask and ZMM state too.
constexpr unsigned int kOsxsave = bitOf(27);
constexpr unsigned int kYmmState = 0x6u;
constexpr unsigned int kZmmState = 0xE6u;
constexpr unsigned int kAvx = bitOf(28);

} // namespace

// The decoding of CPUID and XCR0, on synthetic words: each feature bit alone,
// its neighbours, and each part of the register state the system saves.
TEST(KernelDispatch, DecodesTheX86FeatureWords) {
    struct Case {
        detail::X86FeatureWords words; // leaf 1 ECX, leaf 1 EDX, leaf 7 EBX, XCR0
        const char* expected;
        const char* label;
    };
    const unsigned int allLeaf7 = bitOf(5) | bitOf(16) | bitOf(17) | bitOf(30) | bitOf(31);
    const unsigned int allLeaf1Ecx = kOsxsave | kAvx | bitOf(29);
    const Case cases[] = {
        {{0, 0, 0, 0}, "", "nothing"},
        {{0, bitOf(26), 0, 0}, "sse2", "EDX 26 alone"},
        {{0, ~bitOf(26), 0, 0}, "", "every EDX bit but 26"},
        {{kOsxsave | kAvx, 0, 0, kYmmState}, "avx", "ECX 28 with OSXSAVE and the YMM state"},
        {{kAvx, 0, 0, kYmmState}, "", "ECX 28 without OSXSAVE: XCR0 is not to be read"},
        {{kOsxsave | bitOf(29), 0, 0, kYmmState}, "", "ECX 29 without AVX"},
        {{kOsxsave | kAvx | bitOf(29), 0, 0, kYmmState}, "avx f16c", "ECX 29 with AVX"},
        {{kOsxsave | kAvx | bitOf(30), 0, 0, kYmmState}, "avx", "ECX 30 (RDRAND) is not F16C"},
        {{kOsxsave | kAvx | bitOf(12), 0, 0, kYmmState}, "avx", "ECX 12 (FMA) is not F16C"},
        {{~(kAvx | bitOf(29)), 0, 0, kZmmState}, "", "every ECX bit but 28 and 29"},
        {{kOsxsave | kAvx, 0, bitOf(5), kYmmState}, "avx avx2", "leaf 7 EBX 5 with AVX"},
        {{0, 0, bitOf(5), kYmmState}, "", "leaf 7 EBX 5 without AVX"},
        {{kOsxsave | kAvx, 0, bitOf(16), kZmmState}, "avx avx512f", "EBX 16"},
        {{kOsxsave | kAvx, 0, bitOf(17), kZmmState}, "avx avx512dq", "EBX 17"},
        {{kOsxsave | kAvx, 0, bitOf(30), kZmmState}, "avx avx512bw", "EBX 30"},
        {{kOsxsave | kAvx, 0, bitOf(31), kZmmState}, "avx avx512vl", "EBX 31"},
        {{kOsxsave | kAvx, 0, ~allLeaf7, kZmmState}, "avx", "every EBX bit but 5, 16, 17, 30 and 31"},
        {{allLeaf1Ecx, bitOf(26), allLeaf7, kZmmState},
         "sse2 avx f16c avx2 avx512f avx512dq avx512bw avx512vl",
         "everything"},
        {{allLeaf1Ecx, bitOf(26), allLeaf7, 0}, "sse2", "XCR0 empty"},
        {{allLeaf1Ecx, bitOf(26), allLeaf7, 0x2u}, "sse2", "XCR0 with the XMM state only"},
        {{allLeaf1Ecx, bitOf(26), allLeaf7, 0x4u}, "sse2", "XCR0 with the YMM state only"},
        {{allLeaf1Ecx, bitOf(26), allLeaf7, kYmmState},
         "sse2 avx f16c avx2",
         "XCR0 without the opmask and ZMM state"},
        {{allLeaf1Ecx, bitOf(26), allLeaf7, kZmmState & ~0x20u},
         "sse2 avx f16c avx2",
         "XCR0 without the opmask state"},
        {{allLeaf1Ecx, bitOf(26), allLeaf7, kZmmState & ~0x40u},
         "sse2 avx f16c avx2",
         "XCR0 without zmm0-15's upper halves"},
        {{allLeaf1Ecx, bitOf(26), allLeaf7, kZmmState & ~0x80u}, "sse2 avx f16c avx2", "XCR0 without zmm16-31"},
        {{allLeaf1Ecx, bitOf(26), allLeaf7, 0xE4u}, "sse2", "XCR0 with the ZMM but not the XMM state"},
        {{allLeaf1Ecx & ~kOsxsave, bitOf(26), allLeaf7, ~0u}, "sse2", "without OSXSAVE no state counts"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(named(detail::decodeX86Features(c.words)), c.expected) << c.label;
    }
}
