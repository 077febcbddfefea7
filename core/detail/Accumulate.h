#pragma once

// Internal: included by the vector and matrix headers for their inline code.
// Not part of the interface; hosts must not include it directly.

namespace TEV::detail {

// Rounds a double to float and keeps the rounding. g++ 12 at -O2 has been seen
// to vectorise a loop of such steps and drop the float round trip between two
// double additions; the empty asm makes the float value opaque, so the rounding
// must happen, without turning off vectorisation anywhere else.
inline float roundToFloat(double value) noexcept {
    float result = static_cast<float>(value);
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__x86_64__))
    __asm__("" : "+x"(result));
#elif defined(__GNUC__) && defined(__aarch64__)
    __asm__("" : "+w"(result));
#else
    volatile float opaque = result;
    result = opaque;
#endif
    return result;
}

// One step of the library's dot-product rule: the product of two floats is
// exact in double, the addition is done in double and only the running sum is
// rounded to float. Exact products also make the step immune to a host's FMA
// contraction, so it is safe to inline into code compiled with any flags.
inline float accumulate(float sum, float a, float b) noexcept {
    return roundToFloat(static_cast<double>(sum) + static_cast<double>(a) * static_cast<double>(b));
}

} // namespace TEV::detail
