// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal: included by the vector, matrix and region headers for their
// inline code. Not part of the interface; hosts must not include it directly.
//
// The inline arithmetic must give the library's results under whatever flags
// a host compiles it with. Contraction into fused multiply-adds cannot change
// them: every product that meets an addition is exact in double. x87
// arithmetic (32-bit x86 without SSE math) can, because it keeps
// intermediates with 64-bit significands and rounds them twice, once to 64
// bits and once to the declared type: the helpers below round where the
// library's results round, on every target.

namespace TEV::detail {

#if defined(__GNUC__) && defined(__i386__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
inline constexpr bool kX87Arithmetic = true;
#else
inline constexpr bool kX87Arithmetic = false;
#endif

// Rounds a double to float and keeps the rounding. g++ 12 at -O2 has been seen
// to vectorise a loop of such steps and drop the float round trip between two
// double additions; the empty asm makes the float value opaque, so the rounding
// must happen, without turning off vectorisation anywhere else. Where floats
// live in x87 registers, the store to memory is what rounds.
inline float roundToFloat(double value) noexcept {
    auto result = static_cast<float>(value);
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

// The float value itself, rounded to float where x87 arithmetic would carry
// it on with 64 significand bits; no code elsewhere.
inline float roundedFloat(float value) noexcept {
    if constexpr (kX87Arithmetic) {
        volatile float stored = value;
        return stored;
    } else {
        return value;
    }
}

// a + b rounded once to double. x87 arithmetic rounds the sum to 64 bits and
// a store rounds it again to 53, which differs from one rounding at times;
// there the addition runs with the processor's precision set to 53 bits,
// which gives the single rounding of SSE and every other processor.
inline double addInDouble(double a, double b) noexcept {
#if defined(__GNUC__) && defined(__i386__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
    unsigned short control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    const unsigned short doublePrecision = static_cast<unsigned short>((control & ~0x0300u) | 0x0200u);
    double sum;
    __asm__ volatile("fldcw %3\n\tfaddp\n\tfldcw %4"
                     : "=t"(sum)
                     : "0"(a), "u"(b), "m"(doublePrecision), "m"(control)
                     : "st(1)");
    return sum;
#else
    return a + b;
#endif
}

// One step of the library's dot-product rule: the product of two floats is
// exact in double, the addition is done in double and only the running sum is
// rounded to float. Exact products also make the step immune to a host's FMA
// contraction, so it is safe to inline into code compiled with any flags.
inline float accumulate(float sum, float a, float b) noexcept {
    return roundToFloat(addInDouble(static_cast<double>(sum), static_cast<double>(a) * static_cast<double>(b)));
}

} // namespace TEV::detail
