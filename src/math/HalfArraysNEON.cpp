// SPDX-License-Identifier: Apache-2.0
// Advanced SIMD kernels for the half array conversions, in aarch64 builds
// only, where every processor has them.
//
// Both directions let FCVTN and FCVTL do the work, four lanes per
// instruction, under one control register for the whole call: round to
// nearest, no flush to zero, no default NaN, IEEE half format, every trap
// disabled. The caller's control and status registers are put back at the
// end, so no condition leaks out and no mode of the caller changes a
// result; the overflow condition is reported to the caller, which raises it
// the way the per-value conversion does.
//
// The one input the instructions get wrong is a signalling NaN, which they
// quiet. It also sets the invalid flag, so the arrays go in chunks: a chunk
// whose conversion set the flag has just its signalling NaN lanes rewritten
// afterwards; the rest of its results stand.

#include "math/HalfArrays.h"

#include <arm_neon.h>

namespace TEV::detail {

namespace {

// 8 KiB of floats, so that a chunk is still in the first-level cache when its
// signalling NaNs are looked for.
constexpr std::size_t kChunk = 2048;

// Status register bits.
constexpr std::uint64_t kInvalidFlag = 0x01;
constexpr std::uint64_t kOverflowFlag = 0x04;

// The memory clobbers keep every load and store of the conversions between
// the register accesses, and with them the conversions themselves.
inline std::uint64_t controlRegister() {
    std::uint64_t v;
    asm volatile("mrs %0, fpcr" : "=r"(v)::"memory");
    return v;
}
inline void setControlRegister(std::uint64_t v) { asm volatile("msr fpcr, %0" ::"r"(v) : "memory"); }
inline std::uint64_t statusRegister() {
    std::uint64_t v;
    asm volatile("mrs %0, fpsr" : "=r"(v)::"memory");
    return v;
}
inline void setStatusRegister(std::uint64_t v) { asm volatile("msr fpsr, %0" ::"r"(v) : "memory"); }

// Runs convert(k, m) over [0, body) in chunks under the call's control
// register, and fix(k, m) over a chunk whose conversion set the invalid flag.
// Returns whether some conversion set the overflow flag.
template <class Convert, class Fix>
bool inChunks(std::size_t body, Convert convert, Fix fix) {
    const std::uint64_t savedControl = controlRegister();
    const std::uint64_t savedStatus = statusRegister();
    // All zero: round to nearest, IEEE half, no flushing, NaNs propagated,
    // traps disabled.
    setControlRegister(0);
    setStatusRegister(0);
    for (std::size_t k = 0; k < body; k += kChunk) {
        const std::size_t m = body - k < kChunk ? body - k : kChunk;
        convert(k, m);
        const std::uint64_t status = statusRegister();
        if ((status & kInvalidFlag) != 0) {
            fix(k, m);
            setStatusRegister(status & ~kInvalidFlag);
        }
    }
    const bool overflowed = (statusRegister() & kOverflowFlag) != 0;
    setStatusRegister(savedStatus);
    setControlRegister(savedControl);
    return overflowed;
}

// Half to float: the instruction is exact for every pattern but a
// signalling NaN, which it quiets and flags as invalid.
[[gnu::noinline]] void halfToFloatChunk(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    for (std::size_t k = 0; k < n; k += 16) {
        const float16x8_t a = vreinterpretq_f16_u16(vld1q_u16(in + k));
        const float16x8_t b = vreinterpretq_f16_u16(vld1q_u16(in + k + 8));
        float* to = reinterpret_cast<float*>(out + k);
        vst1q_f32(to, vcvt_f32_f16(vget_low_f16(a)));
        vst1q_f32(to + 4, vcvt_high_f32_f16(a));
        vst1q_f32(to + 8, vcvt_f32_f16(vget_low_f16(b)));
        vst1q_f32(to + 12, vcvt_high_f32_f16(b));
    }
}

// Rewrites the lanes of a chunk whose half is a signalling NaN, magnitude
// 0x7C01 to 0x7DFF: the instruction kept sign and payload and set the quiet
// bit, which comes off again.
[[gnu::noinline]] void fixSignallingHalves(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    const uint16x8_t magnitude = vdupq_n_u16(0x7FFF);
    const uint16x8_t first = vdupq_n_u16(0x7C01);
    const uint16x8_t span = vdupq_n_u16(0x7DFF - 0x7C01);
    const uint32x4_t quietBit = vdupq_n_u32(0x00400000);
    for (std::size_t k = 0; k < n; k += 8) {
        const uint16x8_t h = vld1q_u16(in + k);
        const uint16x8_t hit = vcleq_u16(vsubq_u16(vandq_u16(h, magnitude), first), span);
        if (vmaxvq_u16(hit) != 0) {
            const uint32x4_t lo = vreinterpretq_u32_s32(vmovl_s16(vreinterpret_s16_u16(vget_low_u16(hit))));
            const uint32x4_t hi = vreinterpretq_u32_s32(vmovl_high_s16(vreinterpretq_s16_u16(hit)));
            vst1q_u32(out + k, vbicq_u32(vld1q_u32(out + k), vandq_u32(lo, quietBit)));
            vst1q_u32(out + k + 4, vbicq_u32(vld1q_u32(out + k + 4), vandq_u32(hi, quietBit)));
        }
    }
}

void halfToFloat(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    const std::size_t body = n & ~std::size_t(15);
    if (body != 0) {
        inChunks(
            body, [&](std::size_t k, std::size_t m) { halfToFloatChunk(in + k, m, out + k); },
            [&](std::size_t k, std::size_t m) { fixSignallingHalves(in + k, m, out + k); });
    }
    portableHalfToFloat(in + body, n - body, out + body);
}

// Eight floats to halves, rounding to nearest with ties away from zero.
//
// The instruction rounds to nearest with ties to even. The two rules differ
// only on an exact tie, where every bit below the rounding position is zero;
// the rounding position is bit 12 of the significand or, for denormal
// results, higher. Setting a few of the lowest bits makes every tie lie just
// above the midpoint and moves no other value across one, so ties go away
// from zero. The bits used are the inverted exponent field shifted down:
// nonzero for every finite float, zero for infinities (which must not become
// NaNs) and NaNs (whose leading payload bits are all that is kept, and which
// must stay signalling or quiet as they are).
//
// Everything else is the instruction's own: finite magnitudes of 65520 and
// more become infinities and set the overflow flag, infinities stay and set
// nothing, quiet NaNs keep their sign and ten leading payload bits.
inline uint16x8_t halvesOf(uint32x4_t lo, uint32x4_t hi) {
    const uint32x4_t exponent = vdupq_n_u32(0x7F800000);
    lo = vorrq_u32(lo, vshrq_n_u32(vbicq_u32(exponent, lo), 23));
    hi = vorrq_u32(hi, vshrq_n_u32(vbicq_u32(exponent, hi), 23));
    const float16x8_t h = vcvt_high_f16_f32(vcvt_f16_f32(vreinterpretq_f32_u32(lo)), vreinterpretq_f32_u32(hi));
    const uint16x8_t bits = vreinterpretq_u16_f16(h);
    // A result that rounded to zero is +0 whatever the sign.
    return vbicq_u16(bits, vceqq_u16(bits, vdupq_n_u16(0x8000)));
}

// Thirty-two floats per round, eight at a time after: the correction costs
// more than the conversion, and the loop's own instructions would be a tenth
// of the rest at sixteen.
[[gnu::noinline]] void floatToHalfChunk(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    std::size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const uint16x8_t a = halvesOf(vld1q_u32(in + k), vld1q_u32(in + k + 4));
        const uint16x8_t b = halvesOf(vld1q_u32(in + k + 8), vld1q_u32(in + k + 12));
        const uint16x8_t c = halvesOf(vld1q_u32(in + k + 16), vld1q_u32(in + k + 20));
        const uint16x8_t d = halvesOf(vld1q_u32(in + k + 24), vld1q_u32(in + k + 28));
        vst1q_u16(out + k, a);
        vst1q_u16(out + k + 8, b);
        vst1q_u16(out + k + 16, c);
        vst1q_u16(out + k + 24, d);
    }
    for (; k < n; k += 8) {
        vst1q_u16(out + k, halvesOf(vld1q_u32(in + k), vld1q_u32(in + k + 4)));
    }
}

// Lanes of four floats that are signalling NaNs: shifted left by one,
// 0xFF000002 to 0xFF7FFFFE.
inline uint32x4_t signallingLanes(uint32x4_t f) {
    const uint32x4_t d = vsubq_u32(vshlq_n_u32(f, 1), vdupq_n_u32(0xFF000002u));
    return vcleq_u32(d, vdupq_n_u32(0xFF7FFFFEu - 0xFF000002u));
}

// The half of a float NaN by the payload rule: sign, 0x7C00, and the ten
// leading payload bits, or 1 where those are all zero.
inline uint32x4_t nanHalves(uint32x4_t f) {
    const uint32x4_t payload = vmaxq_u32(vandq_u32(vshrq_n_u32(f, 13), vdupq_n_u32(0x3FF)), vdupq_n_u32(1));
    const uint32x4_t sign = vandq_u32(vshrq_n_u32(f, 16), vdupq_n_u32(0x8000));
    return vorrq_u32(vorrq_u32(sign, payload), vdupq_n_u32(0x7C00));
}

// Rewrites the lanes of a chunk whose float is a signalling NaN. The chunk's
// conversion has already flagged any overflow among them.
[[gnu::noinline]] void fixSignallingFloats(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    for (std::size_t k = 0; k < n; k += 8) {
        const uint32x4_t lo = vld1q_u32(in + k);
        const uint32x4_t hi = vld1q_u32(in + k + 4);
        const uint16x8_t hit = vcombine_u16(vmovn_u32(signallingLanes(lo)), vmovn_u32(signallingLanes(hi)));
        if (vmaxvq_u16(hit) != 0) {
            const uint16x8_t nan = vcombine_u16(vmovn_u32(nanHalves(lo)), vmovn_u32(nanHalves(hi)));
            vst1q_u16(out + k, vbslq_u16(hit, nan, vld1q_u16(out + k)));
        }
    }
}

bool floatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    const std::size_t body = n & ~std::size_t(7);
    bool overflowed = false;
    if (body != 0) {
        overflowed = inChunks(
            body, [&](std::size_t k, std::size_t m) { floatToHalfChunk(in + k, m, out + k); },
            [&](std::size_t k, std::size_t m) { fixSignallingFloats(in + k, m, out + k); });
    }
    return portableFloatToHalf(in + body, n - body, out + body) || overflowed;
}

} // namespace

const HalfArrayKernels neonHalfArrayKernels = {halfToFloat, floatToHalf};

} // namespace TEV::detail
