// SPDX-License-Identifier: Apache-2.0
// One call of a half conversion, for scripts/count-instructions.py, which
// runs this under qemu-user and counts the guest instructions executed.
//
//   half_instruction_count <case> [<implementation> <data>] call|skip
//
// With "skip" the program does everything but the measured call: the same
// inputs, the same output buffer folded to a checksum and printed the same
// way, so the difference of the two counts is the call alone. The checksum
// is printed as eight hex digits by straight-line code, which costs the
// same instructions for every value.
//
// Cases: to-half, to-float (the library's array conversions, through the
// implementation named: portable, neon or in-use), per-value-to-half,
// per-value-to-float (a host's loop over half(float) and float(half)),
// plain-to-half, plain-to-float (aarch64 only: the conversion instructions
// in an 8-wide loop, ties to even, no overflow report, no NaN care: the
// instructions' own limit), scalar-instruction-to-half and -to-float
// (aarch64 only: per-value forms with the scalar conversion instruction, for
// comparison with the inline ones) and loop4 (aarch64 only: an assembly loop of
// exactly four instructions per element, to check the counter).
//
// Data: clean (floats in [0, 1)), overflow (the same with one finite value
// in 8192 that overflows) and image (the Image mix of HalfBench.cpp: mostly
// [0, 1], some up to 2000, zeros, denormal halves, infinities, NaNs).

#include <tev_core.h>
#include "math/KernelHook.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

constexpr std::size_t kElements = 8192;

std::vector<float> makeFloats(const std::string& data) {
    std::vector<float> v(kElements);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), large(1.0f, 2000.0f);
    std::uniform_int_distribution<unsigned int> choice(0, 999);
    for (float& f : v) {
        if (data != "image") {
            f = unit(rng);
            continue;
        }
        const unsigned int c = choice(rng);
        if (c < 900) {
            f = unit(rng);
        } else if (c < 960) {
            f = large(rng);
        } else if (c < 980) {
            f = 0.0f;
        } else if (c < 990) {
            f = unit(rng) * 1e-5f;
        } else if (c < 995) {
            f = std::numeric_limits<float>::infinity();
        } else {
            f = std::numeric_limits<float>::quiet_NaN();
        }
    }
    if (data == "overflow") {
        v[5309] = 70000.0f;
    }
    return v;
}

// Kept out of line, so that the measured call is the loop and nothing the
// compiler could fold into the set-up.
[[gnu::noinline]] void perValueToHalf(const float* in, std::size_t n, TEV::half* out) {
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = TEV::half(in[k]);
    }
}

[[gnu::noinline]] void perValueToFloat(const TEV::half* in, std::size_t n, float* out) {
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = float(in[k]);
    }
}

#if defined(__aarch64__)
[[gnu::noinline]] void plainToHalf(const float* in, std::size_t n, TEV::half* out) {
    auto* to = reinterpret_cast<std::uint16_t*>(out);
    for (std::size_t k = 0; k < n; k += 8) {
        const float16x8_t h = vcvt_high_f16_f32(vcvt_f16_f32(vld1q_f32(in + k)), vld1q_f32(in + k + 4));
        vst1q_u16(to + k, vreinterpretq_u16_f16(h));
    }
}

[[gnu::noinline]] void plainToFloat(const TEV::half* in, std::size_t n, float* out) {
    const auto* from = reinterpret_cast<const std::uint16_t*>(in);
    for (std::size_t k = 0; k < n; k += 8) {
        const float16x8_t h = vreinterpretq_f16_u16(vld1q_u16(from + k));
        vst1q_f32(out + k, vcvt_f32_f16(vget_low_f16(h)));
        vst1q_f32(out + k + 4, vcvt_high_f32_f16(h));
    }
}

// What half(float) and float(half) would be with the scalar conversion
// instruction, kept to show why the library does not use it. Giving the
// portable bits under any caller mode and leaving the caller's flags as the
// portable code does takes the control register set and put back and the
// status register saved and restored around every value, besides the
// ties-away correction and the fixes of -0 and signalling NaNs.
inline std::uint64_t readControl() {
    std::uint64_t v;
    asm volatile("mrs %0, fpcr" : "=r"(v)::"memory");
    return v;
}
inline std::uint64_t readStatus() {
    std::uint64_t v;
    asm volatile("mrs %0, fpsr" : "=r"(v)::"memory");
    return v;
}
inline void writeControl(std::uint64_t v) { asm volatile("msr fpcr, %0" ::"r"(v) : "memory"); }
inline void writeStatus(std::uint64_t v) { asm volatile("msr fpsr, %0" ::"r"(v) : "memory"); }

[[gnu::noinline]] void scalarInstructionToHalf(const float* in, std::size_t n, TEV::half* out) {
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t i;
        std::memcpy(&i, in + k, sizeof i);
        const std::uint32_t sticky = i | (~i & 0x7F800000u) >> 23;
        float f;
        std::memcpy(&f, &sticky, sizeof f);
        const std::uint64_t control = readControl();
        writeControl(0);
        const std::uint64_t status = readStatus();
        // The empty statements pin the conversion between the register
        // accesses.
        asm volatile("" : "+w"(f));
        __fp16 h = static_cast<__fp16>(f);
        asm volatile("" : "+w"(h));
        const std::uint64_t raised = readStatus();
        writeStatus(status | (raised & 0x14));
        writeControl(control);
        std::uint16_t b;
        std::memcpy(&b, &h, sizeof b);
        if (b == 0x8000) {
            b = 0;
        }
        if (__builtin_expect((i & 0x7FC00000u) == 0x7F800000u && (i & 0x003FFFFFu) != 0, 0)) {
            b = static_cast<std::uint16_t>(0x7C00u | (i >> 16 & 0x8000u) | std::max(i >> 13 & 0x3FFu, 1u));
        }
        out[k].setBits(b);
    }
}

[[gnu::noinline]] void scalarInstructionToFloat(const TEV::half* in, std::size_t n, float* out) {
    for (std::size_t k = 0; k < n; ++k) {
        __fp16 h;
        std::memcpy(&h, in + k, sizeof h);
        const std::uint64_t control = readControl();
        writeControl(0);
        const std::uint64_t status = readStatus();
        asm volatile("" : "+w"(h));
        float f = h;
        asm volatile("" : "+w"(f));
        writeStatus(status);
        writeControl(control);
        std::uint16_t b;
        std::memcpy(&b, &h, sizeof b);
        if (__builtin_expect((b & 0x7E00u) == 0x7C00u && (b & 0x01FFu) != 0, 0)) {
            std::uint32_t i;
            std::memcpy(&i, &f, sizeof i);
            i &= ~0x00400000u;
            std::memcpy(&f, &i, sizeof f);
        }
        out[k] = f;
    }
}

// Exactly four instructions per iteration: the counter must report 4.
[[gnu::noinline]] void loop4(std::size_t n) {
    std::uint64_t a = 0, b = 0;
    asm volatile("1:\n\t"
                 "add %1, %1, #1\n\t"
                 "add %2, %2, #3\n\t"
                 "subs %0, %0, #1\n\t"
                 "b.ne 1b"
                 : "+r"(n), "+r"(a), "+r"(b)
                 :
                 : "cc");
}
#endif

// Eight hex digits of the checksum, written without a branch on its value.
void printChecksum(std::uint32_t sum) {
    static const char digits[] = "0123456789abcdef";
    char text[9];
    for (int k = 0; k < 8; ++k) {
        text[k] = digits[(sum >> (28 - 4 * k)) & 0xF];
    }
    text[8] = '\n';
    if (write(1, text, sizeof text) != static_cast<ssize_t>(sizeof text)) {
        _exit(3);
    }
}

template <class T>
std::uint32_t fold(const std::vector<T>& v) {
    std::uint32_t sum = 0;
    for (const T& x : v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &x, sizeof x);
        sum = (sum << 1 | sum >> 31) ^ bits;
    }
    return sum;
}

int usage() {
    static const char text[] = "usage: half_instruction_count <case> [portable|neon|in-use clean|overflow|image] "
                               "call|skip\n";
    (void)!write(2, text, sizeof text - 1);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string what = argv[1];
    // Both words have four letters and are told apart by the first, so that
    // reading them costs the same.
    const char* mode = argv[argc - 1];
    const bool call = mode[0] == 'c';
    const bool known = (std::strcmp(mode, "call") == 0) | (std::strcmp(mode, "skip") == 0);
    if (!known) {
        return usage();
    }
    const std::string impl = argc == 5 ? argv[2] : "in-use";
    const std::string data = argc == 5 ? argv[3] : "clean";

    if (impl == "portable") {
        TEV::detail::forceImplementation(TEV::HalfArrayImplementation::Portable);
    } else if (impl == "neon") {
        if (!TEV::detail::forceImplementation(TEV::HalfArrayImplementation::NEON)) {
            return 4;
        }
    } else if (impl != "in-use") {
        return usage();
    }
    // Chooses the implementation in both runs, not in the measured call.
    (void)TEV::HalfArrayImplementationInUse();

    const std::vector<float> floats = makeFloats(data);
    std::vector<TEV::half> halves(kElements);
    perValueToHalf(floats.data(), kElements, halves.data());
    std::vector<TEV::half> outHalves(kElements);
    std::vector<float> outFloats(kElements);

    bool handled = true;
    if (what == "to-half") {
        if (call) {
            TEV::FloatToHalf(floats.data(), floats.data() + kElements, outHalves.data());
        }
    } else if (what == "to-float") {
        if (call) {
            TEV::HalfToFloat(halves.data(), halves.data() + kElements, outFloats.data());
        }
    } else if (what == "per-value-to-half") {
        if (call) {
            perValueToHalf(floats.data(), kElements, outHalves.data());
        }
    } else if (what == "per-value-to-float") {
        if (call) {
            perValueToFloat(halves.data(), kElements, outFloats.data());
        }
#if defined(__aarch64__)
    } else if (what == "plain-to-half") {
        if (call) {
            plainToHalf(floats.data(), kElements, outHalves.data());
        }
    } else if (what == "plain-to-float") {
        if (call) {
            plainToFloat(halves.data(), kElements, outFloats.data());
        }
    } else if (what == "scalar-instruction-to-half") {
        if (call) {
            scalarInstructionToHalf(floats.data(), kElements, outHalves.data());
        }
    } else if (what == "scalar-instruction-to-float") {
        if (call) {
            scalarInstructionToFloat(halves.data(), kElements, outFloats.data());
        }
    } else if (what == "loop4") {
        if (call) {
            loop4(kElements);
        }
#endif
    } else {
        handled = false;
    }
    if (!handled) {
        return usage();
    }
    printChecksum(fold(outHalves) ^ fold(outFloats));
    return 0;
}
