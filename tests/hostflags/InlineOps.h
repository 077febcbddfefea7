// SPDX-License-Identifier: Apache-2.0
#pragma once

// The inline operations of the public headers, run over a table of samples
// by the same code compiled under several sets of flags: once with the
// library's own flags (the reference) and once per way a host may compile.
// Each set lives in a shared library of its own whose inline functions are
// hidden, so that no copy of an inline function is shared between them.

#include <cstdint>
#include <string>
#include <vector>

namespace hostflags {

struct Sample {
    float f[16];
    float g[16];
    float s;
    std::uint16_t h[2];
    std::int32_t i[4], j[4];
    std::uint32_t u[4], v[4];
};

// What an operation's results are, for comparing NaNs: NaN results must be
// NaN alike, but which NaN's payload survives is the processor's choice.
enum class Kind { Float, Half, Exact };

struct OpResult {
    std::string name;
    Kind kind;
    // Per sample, the bit patterns of the results, in a fixed count.
    std::vector<std::uint32_t> bits;
};

using Results = std::vector<OpResult>;

#define HOSTFLAGS_ENTRY __attribute__((visibility("default")))

HOSTFLAGS_ENTRY Results referenceOps(const std::vector<Sample>& samples);
HOSTFLAGS_ENTRY Results contractedOps(const std::vector<Sample>& samples);
HOSTFLAGS_ENTRY Results nativeOps(const std::vector<Sample>& samples);
HOSTFLAGS_ENTRY Results f16cOps(const std::vector<Sample>& samples);
HOSTFLAGS_ENTRY Results x87Ops(const std::vector<Sample>& samples);
HOSTFLAGS_ENTRY Results x87WithSseOps(const std::vector<Sample>& samples);

} // namespace hostflags
