// SPDX-License-Identifier: Apache-2.0
// Float to half for every one of the 2^32 float patterns, split over all
// cores. Registered with the exhaustive label: it takes a few seconds.

#include <tev_core.h>
#include "math/KernelHook.h"

#include "math/HalfF16CReference.h"
#if defined(TEV_TEST_INLINE_F16C)
#include "math/HalfInlineF16C.h"
#endif
#include "support/HalfImplementations.h"
#include "support/HalfReference.h"
#include "support/ProcessorProbes.h"
#include "support/SweepStride.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace TEV;

namespace halfref {

bool f16cAvailable() {
    static const bool available = cpusupport::hasAVX2AndF16C();
    return available;
}

} // namespace halfref

namespace {

// The floats of a block share their upper 16 bits, so they have the same sign, exponent and top
// seven mantissa bits. There are 65,536 blocks of 65,536 patterns.
constexpr std::uint64_t kBlock = 1u << 16;
constexpr std::uint64_t kBlocks = (std::uint64_t(1) << 32) / kBlock;

bool isInfOrNan(std::uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u; }

// Collects mismatches from all worker threads. The lock covers both members during add; the tests
// read them without it, only after the threads are joined.
struct Failures {
    std::mutex lock;
    std::uint64_t count = 0;
    std::vector<std::uint32_t> first;

    void add(std::uint32_t bits) {
        std::lock_guard<std::mutex> guard(lock);
        // Every mismatch is counted but only the first eight to arrive are kept, so a broad
        // failure still gives a short message. Their order depends on thread timing.
        if (++count <= 8) {
            first.push_back(bits);
        }
    }
};

std::string describe(Failures& failures) {
    std::ostringstream os;
    // The count is written before std::hex takes effect and therefore stays decimal.
    os << failures.count << " mismatches; first float patterns:";
    for (std::uint32_t bits : failures.first) {
        os << " 0x" << std::hex << bits;
    }
    return os.str();
}

// The one pool of this file: task(i) for i = 0, step, 2 step ... below count,
// spread over every core.
template <class Task>
void onEveryCore(std::uint64_t count, std::uint64_t step, Task task) {
    std::atomic<std::uint64_t> next{0};
    const unsigned int threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::uint64_t i; (i = next.fetch_add(step)) < count;) {
                task(i);
            }
        });
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
}

// TEV_SWEEP_STRIDE=n checks only every n-th block: the native release build
// sweeps every float, the other compilers and targets a sample of them.
std::uint64_t sweepStride() {
    const std::uint64_t n = support::sweepStride();
    if (n > 1) {
        std::cout << "TEV_SWEEP_STRIDE: checking every " << n << "th block of floats only\n";
    }
    return n;
}

// The blocks the reference covers: every one with the F16C reference, every
// 16th with the scalar one alone, which is slower.
std::uint64_t referenceStride() {
    if (halfref::f16cAvailable()) return 1;
    std::cout << "No AVX2 and F16C here: checking every 16th block against the scalar reference only\n";
    return 16;
}

// Runs check(first float pattern) for every block whose index is a multiple
// of stride and of the sweep stride.
template <class Check>
void forBlocks(std::uint64_t stride, Check check) {
    onEveryCore(kBlocks, stride * sweepStride(),
                [&](std::uint64_t b) { check(static_cast<std::uint32_t>(b * kBlock)); });
}

// The halves of the kBlock float patterns from first, and whether a finite
// one of them overflows. From the F16C instructions where they run, with
// infinities and NaNs, which the instructions convert otherwise, from the
// scalar reference; from the scalar reference alone elsewhere.
bool expectedBlock(std::uint32_t first, std::uint16_t* expected) {
    bool overflows = false;
    if (halfref::f16cAvailable()) {
        halfref::f16cHalfOfFloatBlock(first, kBlock, expected);
        for (std::uint64_t k = 0; k < kBlock; ++k) {
            const std::uint32_t bits = first + static_cast<std::uint32_t>(k);
            if (isInfOrNan(bits)) {
                expected[k] = halfref::halfOfFloat(bits).bits;
            } else if ((expected[k] & 0x7FFFu) == 0x7C00u) {
                overflows = true;
            }
        }
    } else {
        for (std::uint64_t k = 0; k < kBlock; ++k) {
            const halfref::Expected e = halfref::halfOfFloat(first + static_cast<std::uint32_t>(k));
            expected[k] = e.bits;
            overflows |= e.overflows;
        }
    }
    return overflows;
}

// Every float, with the overflow condition checked per block: raised exactly
// when some finite input of the block becomes an infinity.
TEST(HalfExhaustive, EveryFloatToHalf) {
    Failures failures;
    forBlocks(referenceStride(), [&](std::uint32_t first) {
        thread_local std::vector<std::uint16_t> expected(kBlock), actual(kBlock);
        const bool overflowExpected = expectedBlock(first, expected.data());
        std::feclearexcept(FE_ALL_EXCEPT);
        for (std::uint64_t k = 0; k < kBlock; ++k) {
            actual[k] = half(halfref::floatFromBits(first + static_cast<std::uint32_t>(k))).bits();
        }
        const bool raised = std::fetestexcept(FE_OVERFLOW) != 0;
        for (std::uint64_t k = 0; k < kBlock; ++k) {
            if (actual[k] != expected[k]) {
                failures.add(first + static_cast<std::uint32_t>(k));
            }
        }
        if (raised != overflowExpected) {
            failures.add(first);
        }
    });
    EXPECT_EQ(failures.count, 0u) << describe(failures);
}

// Every float through each implementation of FloatToHalf this build can
// offer, forced for the test, one call per block, with the overflow
// condition raised exactly for the blocks that hold a finite input that
// overflows.
using HalfExhaustiveArrays = support::ForcedHalfArrays;

TEST_P(HalfExhaustiveArrays, EveryFloat) {
    Failures failures;
    forBlocks(referenceStride(), [&](std::uint32_t first) {
        thread_local std::vector<std::uint16_t> expected(kBlock);
        thread_local std::vector<float> in(kBlock);
        thread_local std::vector<half> out(kBlock);
        const bool overflowExpected = expectedBlock(first, expected.data());
        for (std::uint64_t k = 0; k < kBlock; ++k) {
            in[k] = halfref::floatFromBits(first + static_cast<std::uint32_t>(k));
        }
        std::feclearexcept(FE_ALL_EXCEPT);
        FloatToHalf(in.data(), in.data() + kBlock, out.data());
        if ((std::fetestexcept(FE_OVERFLOW) != 0) != overflowExpected) {
            failures.add(first);
        }
        for (std::uint64_t k = 0; k < kBlock; ++k) {
            if (out[k].bits() != expected[k]) {
                failures.add(first + static_cast<std::uint32_t>(k));
            }
        }
    });
    EXPECT_EQ(failures.count, 0u) << HalfArrayImplementationName(GetParam()) << ": " << describe(failures);
}

INSTANTIATE_TEST_SUITE_P(Each, HalfExhaustiveArrays,
                         ::testing::ValuesIn(support::halfArrayImplementationsOfThisBuild()),
                         [](const ::testing::TestParamInfo<HalfArrayImplementation>& info) {
                             return support::halfArrayTestName(info.param);
                         });

// The scalar reference and the F16C one are independent of each other; they
// must agree wherever both apply.
TEST(HalfExhaustive, ReferencesAgree) {
    if (!halfref::f16cAvailable()) {
        GTEST_SKIP() << "No AVX2 and F16C here";
    }
    Failures failures;
    // One exponent spans 128 blocks, so a step of 61 still visits each exponent at least twice
    // while checking only about 1075 blocks. A sweep stride thins this further.
    forBlocks(61, [&](std::uint32_t first) {
        std::vector<std::uint16_t> fast(kBlock);
        halfref::f16cHalfOfFloatBlock(first, kBlock, fast.data());
        for (std::uint64_t k = 0; k < kBlock; ++k) {
            const std::uint32_t bits = first + static_cast<std::uint32_t>(k);
            if (!isInfOrNan(bits) && halfref::halfOfFloat(bits).bits != fast[k]) {
                failures.add(bits);
            }
        }
    });
    EXPECT_EQ(failures.count, 0u) << describe(failures);
}

// Runs check(pattern) for the count patterns from each of starts, on every
// core, in parts of 2^20.
template <class Check>
void forEveryPatternFrom(std::initializer_list<std::uint32_t> starts, std::uint32_t count, Check check) {
    constexpr std::uint32_t kPart = 1u << 20;
    const std::vector<std::uint32_t> from(starts);
    const std::uint64_t partsPerStart = count / kPart;
    onEveryCore(from.size() * partsPerStart, 1, [&](std::uint64_t i) {
        const std::uint32_t first = from[i / partsPerStart] + static_cast<std::uint32_t>(i % partsPerStart) * kPart;
        check(first, kPart);
    });
}

#if defined(TEV_TEST_INLINE_F16C)
// The inline conversions as a host built for F16C compiles them, where the
// compiler may pick instructions of its own: every float and every half, bit
// for bit as the baseline build, and with the same exception flags, none at
// all but overflow with inexact for the blocks that hold a finite input that
// overflows.
constexpr unsigned int kOverflowAndInexact = 0x08u | 0x20u;

constexpr const char* kNoF16C = "no F16C on this processor: the F16C build of the inline conversions cannot run";

TEST(HalfExhaustive, EveryFloatInlineInAnF16CBuild) {
    if (!halfref::f16cAvailable()) {
        GTEST_SKIP() << kNoF16C;
    }
    ASSERT_TRUE(halfinline::compiledWithF16C()) << "the F16C build was not made for F16C: __F16C__ undefined";
    Failures failures;
    forBlocks(1, [&](std::uint32_t first) {
        thread_local std::vector<std::uint16_t> expected(kBlock), actual(kBlock);
        const bool overflowExpected = expectedBlock(first, expected.data());
        const unsigned int raised = halfinline::halvesOfFloats(first, kBlock, actual.data());
        for (std::uint64_t k = 0; k < kBlock; ++k) {
            if (actual[k] != expected[k]) {
                failures.add(first + static_cast<std::uint32_t>(k));
            }
        }
        if (raised != (overflowExpected ? kOverflowAndInexact : 0u)) {
            failures.add(first);
        }
    });
    EXPECT_EQ(failures.count, 0u) << describe(failures)
                                  << " (a block's first pattern stands for wrong exception flags)";
}

// Value by value over the binade of the overflow threshold and the top one,
// where rounding could carry a finite float into infinity, and the smallest
// normal one: the F16C build raises overflow with inexact exactly when the
// value overflows, and nothing otherwise.
TEST(HalfExhaustive, InlineFlagsPerValueInAnF16CBuild) {
    if (!halfref::f16cAvailable()) {
        GTEST_SKIP() << kNoF16C;
    }
    Failures failures;
    forEveryPatternFrom({0x47000000u, 0xC7000000u, 0x7F000000u, 0xFF000000u, 0x38800000u, 0xB8800000u}, 1u << 23,
                        [&](std::uint32_t from, std::uint32_t count) {
                            std::vector<unsigned char> flags(count);
                            halfinline::flagsOfEach(from, flags.size(), flags.data());
                            for (std::uint32_t k = 0; k < count; ++k) {
                                const bool overflows = halfref::halfOfFloat(from + k).overflows;
                                if (flags[k] != (overflows ? kOverflowAndInexact : 0u)) {
                                    failures.add(from + k);
                                }
                            }
                        });
    EXPECT_EQ(failures.count, 0u) << describe(failures);
}

TEST(HalfExhaustive, EveryHalfInlineInAnF16CBuild) {
    if (!halfref::f16cAvailable()) {
        GTEST_SKIP() << kNoF16C;
    }
    std::vector<std::uint32_t> floats(0x10000);
    EXPECT_EQ(halfinline::floatsOfEveryHalf(floats.data()), 0u) << "no flag, not even for signalling NaNs";
    for (unsigned int h = 0; h < 0x10000u; ++h) {
        ASSERT_EQ(floats[h], halfref::floatBitsOfHalf(h)) << std::hex << h;
    }
}
#endif

// Per value across the binade that holds the overflow threshold, and the one
// above it: the condition is raised from 65520 on and not below.
TEST(HalfExhaustive, OverflowPerValueAroundTheThreshold) {
    Failures failures;
    forEveryPatternFrom({0x47000000u, 0xC7000000u}, 2u << 23, [&](std::uint32_t from, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t bits = from + k;
            const halfref::Expected e = halfref::halfOfFloat(bits);
            std::feclearexcept(FE_ALL_EXCEPT);
            volatile float input = halfref::floatFromBits(bits);
            const unsigned int result = half(input).bits();
            const bool raised = std::fetestexcept(FE_OVERFLOW) != 0;
            if (result != e.bits || raised != e.overflows) {
                failures.add(bits);
            }
        }
    });
    EXPECT_EQ(failures.count, 0u) << describe(failures);
}

} // namespace
