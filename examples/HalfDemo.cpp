// SPDX-License-Identifier: Apache-2.0
#include "Demos.h"

#include <tev_core.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <vector>

namespace {

// Shows half conversions on the console: chosen floats with their bit patterns and class, a sum
// that needs rounding, then a timed frame. The frame goes through the array conversions in both
// directions, and its result is compared with per-value conversion rather than with the original
// floats.
const char* kind(TEV::half h) {
    if (h.isNan()) {
        return "NaN";
    }
    if (h.isInfinity()) {
        return h.isNegative() ? "-infinity" : "+infinity";
    }
    if (h.isZero()) {
        return "zero";
    }
    // NaN, infinity and zero have already returned, so "normal" can only mean a finite, nonzero
    // value.
    return h.isDenormalized() ? "denormal" : "normal";
}

} // namespace

void runHalfDemo() {
    using TEV::half;
    std::cout << "\n== half ==\n";
    // Pixel values as a renderer produces them, stored as half and read back.
    const float pixels[] = {0.0f,
                            0.18f,
                            0.5f,
                            1.0f,
                            1.0f + 1.0f / 2048,
                            1.0f / 3,
                            3.0e-6f,
                            -0.0f,
                            65519.0f,
                            70000.0f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    // The samples sit near the format's limits: 65519 is just below 65520, the midpoint between
    // the largest finite half, 65504, and 65536, while 3.0e-6 is below the smallest normal half,
    // 2^-14.
    for (float f : pixels) {
        const half h = f;
        char line[96];
        std::snprintf(line, sizeof line, "%-12g -> 0x%04X -> %-12g %s\n", static_cast<double>(f), h.bits(),
                      static_cast<double>(float(h)), kind(h));
        std::cout << line;
    }
    std::cout << "quiet NaN 0x" << std::hex << half::qNan().bits() << " is " << kind(half::qNan())
              << ", signalling NaN 0x" << half::sNan().bits() << std::dec << " is " << kind(half::sNan()) << "\n";

    // Halves from 1 to 2 are 2^-10 apart, so adding 2^-11 ends on 0x3C01 when the tie goes up.
    half sum = 1.0f;
    sum += half(1.0f / 2048); // exactly halfway to the next half: rounds away from zero
    std::cout << "1 + 2^-11 = " << sum << " (0x" << std::hex << sum.bits() << std::dec << ")\n";
    std::cout << "0.333252 rounded to 3 significand bits: " << half(1.0f / 3).round(3) << "\n";

    // A 1920 x 1080 RGBA frame through the array conversions, both ways.
    const std::size_t n = std::size_t(1920) * 1080 * 4;
    std::vector<float> frame(n), back(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Steps of 1/4096 are exact as float, but from 0.5 up halves are 1/2048 apart, so
        // 2049/4096 has to round.
        frame[k] = static_cast<float>(k % 4096) / 4096.0f;
    }
    std::vector<half> stored(n);
    using Clock = std::chrono::steady_clock;
    // All three buffers are allocated before the first clock reading, which keeps allocation out
    // of the timings.
    const Clock::time_point t0 = Clock::now();
    TEV::FloatToHalf(frame.data(), frame.data() + n, stored.data());
    const Clock::time_point t1 = Clock::now();
    TEV::HalfToFloat(stored.data(), stored.data() + n, back.data());
    const Clock::time_point t2 = Clock::now();
    auto perValue = [n](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / n; };
    std::size_t same = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Rounding loss counts as a match here, since both sides pass through half.
        same += back[k] == float(half(frame[k]));
    }
    char line[160];
    std::snprintf(line, sizeof line,
                  "%zu values with %s: float to half %.3f ns, half to float %.3f ns per value; %zu of %zu "
                  "as the per-value conversion\n",
                  n, TEV::HalfArrayImplementationName(TEV::HalfArrayImplementationInUse()), perValue(t1 - t0),
                  perValue(t2 - t1), same, n);
    std::cout << line;
}
