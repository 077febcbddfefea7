// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the processor runs, read without the library: the compiler run-time's
// own processor model (which also checks that the system saves the 256-bit
// registers), and CPUID itself for F16C, which clang's model does not name.
// The tests compare the library's choices with these answers, and the
// benchmarks use them to skip what the processor lacks. One copy for the
// tests and the benchmarks.

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace cpusupport {

constexpr bool isX86() {
#if defined(__x86_64__) || defined(__i386__)
    return true;
#else
    return false;
#endif
}

// Advanced SIMD is part of every aarch64 processor; 32-bit ARM builds do
// not count.
constexpr bool isAArch64() {
#if defined(__aarch64__)
    return true;
#else
    return false;
#endif
}

inline bool hasSSE2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
#else
    return false;
#endif
}

// FMA, by CPUID.
inline bool hasFMA() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
#else
    return false;
#endif
}

// AVX, with the system saving the 256-bit registers.
inline bool hasAVX() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

// AVX2, with the system saving the 256-bit registers.
inline bool hasAVX2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// AVX2 and F16C, with the system saving the registers they use.
inline bool hasAVX2AndF16C() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") == 0) {
        return false;
    }
#if defined(__clang__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && ((c >> 29) & 1u) != 0;
#else
    return __builtin_cpu_supports("f16c") != 0;
#endif
#else
    return false;
#endif
}

// AVX-512 Foundation, Doubleword and Quadword, Byte and Word, and Vector
// Length, with AVX2 and F16C, and the system saving the 512-bit registers and
// the opmask registers.
inline bool hasAVX512AndF16C() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return hasAVX2AndF16C() && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
           __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0;
#else
    return false;
#endif
}

} // namespace cpusupport
