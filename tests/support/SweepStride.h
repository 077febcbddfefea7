// SPDX-License-Identifier: Apache-2.0
#pragma once

// TEV_SWEEP_STRIDE=n: the exhaustive sweeps and the seeded samples take every
// n-th block or sample only. The native release build checks everything;
// the emulated targets and the other compilers' presets ask for a sample.

#include <cstdint>
#include <cstdlib>

namespace support {

// The stride asked for, 1 when unset or not above 1.
inline std::uint64_t sweepStride() {
    const char* text = std::getenv("TEV_SWEEP_STRIDE");
    const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
    return n > 1 ? static_cast<std::uint64_t>(n) : 1u;
}

} // namespace support
