// SPDX-License-Identifier: Apache-2.0
#pragma once

// The half array implementations that this build can offer, for the tests
// that run each of them: the portable one everywhere, the x86 ones in x86
// builds, NEON in aarch64 builds. Whether the processor runs one is read
// without the library (ProcessorProbes.h).

#include <tev_core/math/Half.h>

#include "math/KernelHook.h"
#include "support/ProcessorProbes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {

inline std::vector<TEV::HalfArrayImplementation> halfArrayImplementationsOfThisBuild() {
    using TEV::HalfArrayImplementation;
    std::vector<HalfArrayImplementation> list{HalfArrayImplementation::Portable};
    if (cpusupport::isX86()) {
        list.insert(list.end(),
                    {HalfArrayImplementation::SSE2, HalfArrayImplementation::AVX2, HalfArrayImplementation::AVX512});
    }
    if (cpusupport::isAArch64()) list.push_back(HalfArrayImplementation::NEON);
    return list;
}

// Whether the processor runs impl, by the tests' own reading of it.
inline bool processorRuns(TEV::HalfArrayImplementation impl) {
    using TEV::HalfArrayImplementation;
    switch (impl) {
    case HalfArrayImplementation::Portable: return true;
    case HalfArrayImplementation::SSE2: return cpusupport::hasSSE2();
    case HalfArrayImplementation::AVX2: return cpusupport::hasAVX2AndF16C();
    case HalfArrayImplementation::NEON: return cpusupport::isAArch64();
    case HalfArrayImplementation::AVX512: return cpusupport::hasAVX512AndF16C();
    }
    return false;
}

// A test name for impl, for parameterised tests.
inline std::string halfArrayTestName(TEV::HalfArrayImplementation impl) {
    using TEV::HalfArrayImplementation;
    switch (impl) {
    case HalfArrayImplementation::Portable: return "Portable";
    case HalfArrayImplementation::SSE2: return "SSE2";
    case HalfArrayImplementation::AVX2: return "AVX2";
    case HalfArrayImplementation::NEON: return "NEON";
    case HalfArrayImplementation::AVX512: return "AVX512";
    }
    return "Unknown";
}

// A test over each implementation, forced for the test and put back after
// it. Each implementation the processor runs must be there to test: the
// library failing to offer it fails the test. Only a processor that lacks it
// skips.
class ForcedHalfArrays : public ::testing::TestWithParam<TEV::HalfArrayImplementation> {
protected:
    void SetUp() override {
        if (!processorRuns(GetParam())) {
            GTEST_SKIP() << "the processor has no " << TEV::HalfArrayImplementationName(GetParam());
        }
        before_ = TEV::HalfArrayImplementationInUse();
        forced_ = true;
        ASSERT_TRUE(TEV::detail::forceImplementation(GetParam()))
            << "the processor runs " << TEV::HalfArrayImplementationName(GetParam())
            << " but the library does not offer it";
    }
    void TearDown() override {
        if (forced_) TEV::detail::forceImplementation(before_);
    }

private:
    TEV::HalfArrayImplementation before_ = TEV::HalfArrayImplementation::Portable;
    bool forced_ = false;
};

} // namespace support
