#include "Demos.h"

#include <tev_core.h>

#include <cstdio>
#include <iostream>
#include <limits>

namespace {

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
    return h.isDenormalized() ? "denormal" : "normal";
}

} // namespace

void runHalfDemo() {
    using TEV::half;
    std::cout << "\n== half ==\n";
    // Pixel values as a renderer produces them, stored as half and read back.
    const float pixels[] = {0.0f, 0.18f, 0.5f, 1.0f, 1.0f + 1.0f / 2048, 1.0f / 3, 3.0e-6f,
                            -0.0f, 65519.0f, 70000.0f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (float f : pixels) {
        const half h = f;
        char line[96];
        std::snprintf(line, sizeof line, "%-12g -> 0x%04X -> %-12g %s\n", static_cast<double>(f), h.bits(),
                      static_cast<double>(float(h)), kind(h));
        std::cout << line;
    }
    std::cout << "quiet NaN 0x" << std::hex << half::qNan().bits() << " is " << kind(half::qNan())
              << ", signalling NaN 0x" << half::sNan().bits() << std::dec << " is " << kind(half::sNan()) << "\n";

    half sum = 1.0f;
    sum += half(1.0f / 2048); // exactly halfway to the next half: rounds away from zero
    std::cout << "1 + 2^-11 = " << sum << " (0x" << std::hex << sum.bits() << std::dec << ")\n";
    std::cout << "0.333252 rounded to 3 significand bits: " << half(1.0f / 3).round(3) << "\n";
}
