// SPDX-License-Identifier: Apache-2.0
// Float to half for every one of the 2^32 float patterns, split over all
// cores. Registered with the exhaustive label: it takes a few seconds.

#include <tev_core.h>
#include "math/KernelHook.h"

#include "math/HalfF16CReference.h"
#if defined(TEV_TEST_INLINE_F16C)
#include "math/HalfInlineF16C.h"
#endif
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

bool f16cAvailable() { return cpusupport::hasAVX2AndF16C(); }

} // namespace halfref

namespace {

constexpr std::uint64_t kBlock = 1u << 16;
constexpr std::uint64_t kBlocks = (std::uint64_t(1) << 32) / kBlock;

bool isInfOrNan(std::uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u; }

struct Failures {
    std::mutex lock;
    std::uint64_t count = 0;
    std::vector<std::uint32_t> first;

    void add(std::uint32_t bits) {
        std::lock_guard<std::mutex> guard(lock);
        if (++count <= 8) {
            first.push_back(bits);
        }
    }
};

// TEV_SWEEP_STRIDE=n checks only every n-th block: the native release build
// sweeps every float, the other compilers and targets a sample of them.
std::uint64_t sweepStride() {
    const std::uint64_t n = support::sweepStride();
    if (n > 1) {
        std::cout << "TEV_SWEEP_STRIDE: checking every " << n << "th block of floats only\n";
    }
    return n;
}

// Runs check(firstBit) for every block whose index is a multiple of stride
// (and of the sweep stride), on every core.
template <class Check>
void forBlocks(std::uint64_t stride, Check check) {
    stride *= sweepStride();
    std::atomic<std::uint64_t> next{0};
    const unsigned int threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::uint64_t b; (b = next.fetch_add(stride)) < kBlocks;) {
                check(static_cast<std::uint32_t>(b * kBlock));
            }
        });
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
}

std::string describe(Failures& failures) {
    std::ostringstream os;
    os << failures.count << " mismatches; first float patterns:";
    for (std::uint32_t bits : failures.first) {
        os << " 0x" << std::hex << bits;
    }
    return os.str();
}

// Every float, with the overflow condition checked per block: raised exactly
// when some finite input of the block becomes an infinity.
TEST(HalfExhaustive, EveryFloatToHalf) {
    const bool f16c = halfref::f16cAvailable();
    const std::uint64_t stride = f16c ? 1 : 16;
    if (!f16c) {
        std::cout << "No AVX2 and F16C here: checking every 16th block against the scalar reference only\n";
    }
    Failures failures;
    forBlocks(stride, [&](std::uint32_t first) {
        std::vector<std::uint16_t> expected(kBlock), actual(kBlock);
        bool overflowExpected = false;
        if (f16c) {
            halfref::f16cHalfOfFloatBlock(first, kBlock, expected.data());
            for (std::uint64_t k = 0; k < kBlock; ++k) {
                const std::uint32_t bits = first + static_cast<std::uint32_t>(k);
                if (isInfOrNan(bits)) {
                    expected[k] = halfref::halfOfFloat(bits).bits;
                } else if ((expected[k] & 0x7FFFu) == 0x7C00u) {
                    overflowExpected = true;
                }
            }
        } else {
            for (std::uint64_t k = 0; k < kBlock; ++k) {
                const halfref::Expected e = halfref::halfOfFloat(first + static_cast<std::uint32_t>(k));
                expected[k] = e.bits;
                overflowExpected |= e.overflows;
            }
        }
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

// Every float through one implementation of FloatToHalf, one call per
// block, with the overflow condition raised exactly for the blocks that hold
// a finite input that overflows.
void sweepArrayImplementation(HalfArrayImplementation impl, bool processorRunsIt) {
    const bool f16c = halfref::f16cAvailable();
    if (!processorRunsIt) {
        GTEST_SKIP() << "the processor has no " << HalfArrayImplementationName(impl);
    }
    if (!f16c) {
        std::cout << "No AVX2 and F16C here: checking every 16th block against the scalar reference only\n";
    }
    const HalfArrayImplementation before = HalfArrayImplementationInUse();
    ASSERT_TRUE(detail::forceImplementation(impl))
        << "the processor runs " << HalfArrayImplementationName(impl) << " but the library does not offer it";
    {
        Failures failures;
        forBlocks(f16c ? 1 : 16, [&](std::uint32_t first) {
            thread_local std::vector<std::uint16_t> expected(kBlock);
            thread_local std::vector<float> in(kBlock);
            thread_local std::vector<half> out(kBlock);
            bool overflowExpected = false;
            if (f16c) {
                halfref::f16cHalfOfFloatBlock(first, kBlock, expected.data());
            }
            for (std::uint64_t k = 0; k < kBlock; ++k) {
                const std::uint32_t bits = first + static_cast<std::uint32_t>(k);
                in[k] = halfref::floatFromBits(bits);
                if (!f16c || isInfOrNan(bits)) {
                    expected[k] = halfref::halfOfFloat(bits).bits;
                }
                overflowExpected |= (expected[k] & 0x7FFFu) == 0x7C00u && !isInfOrNan(bits);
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
        EXPECT_EQ(failures.count, 0u) << HalfArrayImplementationName(impl) << ": " << describe(failures);
    }
    detail::forceImplementation(before);
}

TEST(HalfExhaustive, EveryFloatThroughPortableArrays) {
    sweepArrayImplementation(HalfArrayImplementation::Portable, true);
}

TEST(HalfExhaustive, EveryFloatThroughSSE2Arrays) {
    sweepArrayImplementation(HalfArrayImplementation::SSE2, cpusupport::hasSSE2());
}

TEST(HalfExhaustive, EveryFloatThroughAVX2Arrays) {
    sweepArrayImplementation(HalfArrayImplementation::AVX2, cpusupport::hasAVX2AndF16C());
}

TEST(HalfExhaustive, EveryFloatThroughNEONArrays) {
    sweepArrayImplementation(HalfArrayImplementation::NEON, cpusupport::isAArch64());
}

TEST(HalfExhaustive, EveryFloatThroughAVX512Arrays) {
    sweepArrayImplementation(HalfArrayImplementation::AVX512, cpusupport::hasAVX512AndF16C());
}

// The scalar reference and the F16C one are independent of each other; they
// must agree wherever both apply.
TEST(HalfExhaustive, ReferencesAgree) {
    if (!halfref::f16cAvailable()) {
        GTEST_SKIP() << "No AVX2 and F16C here";
    }
    Failures failures;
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

#if defined(TEV_TEST_INLINE_F16C)
// The inline conversions as a host built for F16C compiles them, where the
// compiler may pick instructions of its own: every float and every half, bit
// for bit as the baseline build, and with the same exception flags, none at
// all but overflow with inexact for the blocks that hold a finite input that
// overflows.
constexpr unsigned int kOverflowAndInexact = 0x08u | 0x20u;

bool canRunTheF16CBuild() {
    if (!halfref::f16cAvailable()) {
        std::cout << "This processor has no F16C: the F16C build of the inline conversions is not checked here\n";
        return false;
    }
    return true;
}

TEST(HalfExhaustive, EveryFloatInlineInAnF16CBuild) {
    if (!canRunTheF16CBuild()) {
        GTEST_SKIP() << "no F16C on this processor: the F16C build of the inline conversions cannot run";
    }
    ASSERT_TRUE(halfinline::compiledWithF16C()) << "the F16C build was not made for F16C: __F16C__ undefined";
    Failures failures;
    forBlocks(1, [&](std::uint32_t first) {
        thread_local std::vector<std::uint16_t> expected(kBlock), actual(kBlock);
        halfref::f16cHalfOfFloatBlock(first, kBlock, expected.data());
        bool overflowExpected = false;
        for (std::uint64_t k = 0; k < kBlock; ++k) {
            const std::uint32_t bits = first + static_cast<std::uint32_t>(k);
            if (isInfOrNan(bits)) {
                expected[k] = halfref::halfOfFloat(bits).bits;
            } else if ((expected[k] & 0x7FFFu) == 0x7C00u) {
                overflowExpected = true;
            }
        }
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
    if (!canRunTheF16CBuild()) {
        GTEST_SKIP() << "no F16C on this processor: the F16C build of the inline conversions cannot run";
    }
    Failures failures;
    const std::uint32_t count = 1u << 23, parts = 8;
    for (std::uint32_t start : {0x47000000u, 0xC7000000u, 0x7F000000u, 0xFF000000u, 0x38800000u, 0xB8800000u}) {
        std::vector<std::thread> pool;
        for (std::uint32_t p = 0; p < parts; ++p) {
            pool.emplace_back([&, p] {
                const std::uint32_t from = start + p * (count / parts);
                std::vector<unsigned char> flags(count / parts);
                halfinline::flagsOfEach(from, flags.size(), flags.data());
                for (std::uint32_t k = 0; k < count / parts; ++k) {
                    const bool overflows = halfref::halfOfFloat(from + k).overflows;
                    if (flags[k] != (overflows ? kOverflowAndInexact : 0u)) {
                        failures.add(from + k);
                    }
                }
            });
        }
        for (std::thread& thread : pool) {
            thread.join();
        }
    }
    EXPECT_EQ(failures.count, 0u) << describe(failures);
}

TEST(HalfExhaustive, EveryHalfInlineInAnF16CBuild) {
    if (!canRunTheF16CBuild()) {
        GTEST_SKIP() << "no F16C on this processor: the F16C build of the inline conversions cannot run";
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
    const std::uint32_t starts[] = {0x47000000u, 0xC7000000u};
    for (std::uint32_t start : starts) {
        std::vector<std::thread> pool;
        const std::uint32_t count = 2u << 23, parts = 8;
        for (std::uint32_t p = 0; p < parts; ++p) {
            pool.emplace_back([&, p] {
                for (std::uint32_t k = p * (count / parts); k < (p + 1) * (count / parts); ++k) {
                    const std::uint32_t bits = start + k;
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
        }
        for (std::thread& thread : pool) {
            thread.join();
        }
    }
    EXPECT_EQ(failures.count, 0u) << describe(failures);
}

} // namespace
