// SPDX-License-Identifier: Apache-2.0
// AVX2 and F16C kernels for the half array conversions, built with
// -mavx2 -mf16c only, and run only where the processor has both.
//
// Both directions let the F16C instructions do the work, every lane inside
// the vector, with every exception masked for the whole call and rounding
// to nearest from the instructions' immediate. The caller's control and
// status word is put back at the end, so no condition leaks out and a
// host's unmasked trap never fires inside; the overflow condition is
// reported to the caller, which raises it the way the per-value conversion
// does.
//
// The one input the instructions get wrong is a signalling NaN, which they
// quiet. It also raises the invalid flag, so the arrays go in chunks: a chunk
// whose conversion raised the flag has just its signalling NaN lanes
// rewritten afterwards, the rest of its results stand.
//
// The AVX-512 kernels run their own loops inside the same chunks, through
// f16cHalfToFloat and f16cFloatToHalf.

#include "math/HalfArrays.h"

#include <immintrin.h>

namespace TEV::detail {

namespace {

// 8 KiB of floats, so that a chunk is still in the first-level cache when its
// signalling NaNs are looked for.
constexpr std::size_t kChunk = 2048;

// Control and status word bits.
constexpr unsigned int kInvalidFlag = 0x0001;
constexpr unsigned int kOverflowFlag = 0x0008;
constexpr unsigned int kAllMasked = 0x1F80;
constexpr unsigned int kAllMaskedToNearest = 0x1F80;

// Runs loop over [0, body) in chunks under the call's control word, and fix
// over a chunk whose conversion raised the invalid flag. Returns whether
// some conversion raised the overflow flag.
//
// Where the kernel has a loop that gets signalling NaNs right by itself,
// loopAll, the chunk whose conversion first raises the flag goes
// through that loop again, and so does every chunk after it, with no more
// flag reads or clears (each clear is a control-word load): data with
// signalling NaNs throughout then takes about one pass, not two, and data
// with one of them costs at most that loop's time for the rest of the call.
template <class In, class Out>
bool inChunks(const In* in, std::size_t body, Out* out, void (*loop)(const In*, std::size_t, Out*),
              void (*loopAll)(const In*, std::size_t, Out*), void (*fix)(const In*, std::size_t, Out*)) {
    const unsigned int saved = _mm_getcsr();
    // The caller's word serves as it is when it masks every exception and
    // has neither flag raised that the chunks look at, as almost every
    // caller's does: the instructions take their rounding from the
    // immediate, ignore flush-to-zero, and denormals-are-zero only turns
    // inputs to zero that give +0 anyway. That saves loading a word of our
    // own, which costs as much as converting a few hundred values.
    if ((saved & kAllMasked) != kAllMasked || (saved & (kInvalidFlag | kOverflowFlag)) != 0) {
        _mm_setcsr(kAllMaskedToNearest);
    }
    bool all = false; // from here on loopAll
    for (std::size_t k = 0; k < body; k += kChunk) {
        const std::size_t m = body - k < kChunk ? body - k : kChunk;
        if (all) {
            loopAll(in + k, m, out + k);
            continue;
        }
        loop(in + k, m, out + k);
        const unsigned int csr = _mm_getcsr();
        if ((csr & kInvalidFlag) != 0) {
            if (loopAll != nullptr) {
                all = true;
                loopAll(in + k, m, out + k);
            } else {
                fix(in + k, m, out + k);
                _mm_setcsr(csr & ~kInvalidFlag);
            }
        }
    }
    const bool overflowed = (_mm_getcsr() & kOverflowFlag) != 0;
    _mm_setcsr(saved);
    return overflowed;
}

// Half to float: the instruction is exact for every pattern but a
// signalling NaN, which it quiets and flags as invalid.
[[gnu::noinline]] void halfToFloatChunk(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    for (std::size_t k = 0; k < n; k += 16) {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        _mm256_storeu_ps(reinterpret_cast<float*>(out + k), _mm256_cvtph_ps(_mm256_castsi256_si128(h)));
        _mm256_storeu_ps(reinterpret_cast<float*>(out + k + 8), _mm256_cvtph_ps(_mm256_extracti128_si256(h, 1)));
    }
}

// Rewrites the lanes of a chunk whose half is a signalling NaN, magnitude
// 0x7C01 to 0x7DFF: the instruction kept sign and payload and set the quiet
// bit, which comes off again.
[[gnu::noinline]] void fixSignallingHalves(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    const __m256i magnitude = _mm256_set1_epi16(0x7FFF);
    const __m256i first = _mm256_set1_epi16(0x7C01);
    const __m256i span = _mm256_set1_epi16(0x7DFF - 0x7C01);
    const __m256i quietBit = _mm256_set1_epi32(0x00400000);
    for (std::size_t k = 0; k < n; k += 16) {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __m256i d = _mm256_sub_epi16(_mm256_and_si256(h, magnitude), first);
        const __m256i hit = _mm256_cmpeq_epi16(_mm256_min_epu16(d, span), d);
        if (_mm256_movemask_epi8(hit) != 0) {
            for (int half = 0; half < 2; ++half) {
                auto* at = reinterpret_cast<__m256i*>(out + k + std::size_t{8} * unsigned(half));
                const __m128i hit8 = half == 0 ? _mm256_castsi256_si128(hit) : _mm256_extracti128_si256(hit, 1);
                const __m256i clear = _mm256_and_si256(_mm256_cvtepi16_epi32(hit8), quietBit);
                _mm256_storeu_si256(at, _mm256_andnot_si256(clear, _mm256_loadu_si256(at)));
            }
        }
    }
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
// NaNs) and NaNs (whose leading payload bits are all that is kept).
//
// Everything else is the instruction's own: finite magnitudes of 65520 and
// more become infinities and raise the overflow flag, infinities stay and
// raise nothing, quiet NaNs keep their sign and ten leading payload bits.
inline __m128i halvesOf(__m256i f) {
    const __m256i sticky = _mm256_srli_epi32(_mm256_andnot_si256(f, _mm256_set1_epi32(0x7F800000)), 23);
    return _mm256_cvtps_ph(_mm256_castsi256_ps(_mm256_or_si256(f, sticky)), _MM_FROUND_TO_NEAREST_INT);
}

[[gnu::noinline]] void floatToHalfChunk(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    const __m256i negativeZero = _mm256_set1_epi16(static_cast<short>(0x8000));
    for (std::size_t k = 0; k < n; k += 16) {
        const __m128i lo = halvesOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)));
        const __m128i hi = halvesOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 8)));
        __m256i h = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        // A result that rounded to zero is +0 whatever the sign.
        h = _mm256_andnot_si256(_mm256_cmpeq_epi16(h, negativeZero), h);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), h);
    }
}

// Rewrites the lanes of a chunk whose float is a signalling NaN (shifted
// left by one, 0xFF000002 to 0xFF7FFFFE) with the payload rule: sign,
// 0x7C00, and the ten leading payload bits, or 1 where those are all zero.
// The chunk's conversion has already flagged any overflow among them.
[[gnu::noinline]] void fixSignallingFloats(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    const __m256i first = _mm256_set1_epi32(static_cast<int>(0xFF000002u));
    const __m256i span = _mm256_set1_epi32(0xFF7FFFFE - 0xFF000002);
    for (std::size_t k = 0; k < n; k += 8) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __m256i d = _mm256_sub_epi32(_mm256_slli_epi32(f, 1), first);
        const __m256i hit = _mm256_cmpeq_epi32(_mm256_min_epu32(d, span), d);
        if (_mm256_movemask_epi8(hit) != 0) {
            const __m256i payload = _mm256_max_epu32(
                _mm256_and_si256(_mm256_srli_epi32(f, 13), _mm256_set1_epi32(0x3FF)), _mm256_set1_epi32(1));
            const __m256i sign = _mm256_and_si256(_mm256_srli_epi32(f, 16), _mm256_set1_epi32(0x8000));
            const __m256i nan = _mm256_or_si256(_mm256_or_si256(sign, payload), _mm256_set1_epi32(0x7C00));
            const __m128i nan16 = _mm_packus_epi32(_mm256_castsi256_si128(nan), _mm256_extracti128_si256(nan, 1));
            const __m128i hit16 = _mm_packs_epi32(_mm256_castsi256_si128(hit), _mm256_extracti128_si256(hit, 1));
            auto* at = reinterpret_cast<__m128i*>(out + k);
            _mm_storeu_si128(at, _mm_blendv_epi8(_mm_loadu_si128(at), nan16, hit16));
        }
    }
}

void halfToFloat(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    f16cHalfToFloat(in, n, out, halfToFloatChunk, nullptr);
}

bool floatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    return f16cFloatToHalf(in, n, out, floatToHalfChunk, nullptr);
}

} // namespace

void f16cHalfToFloat(const std::uint16_t* in, std::size_t n, std::uint32_t* out, HalfToFloatLoop loop,
                     HalfToFloatLoop loopAll) {
    const std::size_t body = n & ~std::size_t(15);
    if (body != 0) {
        inChunks(in, body, out, loop, loopAll, fixSignallingHalves);
    }
    portableHalfToFloat(in + body, n - body, out + body);
}

bool f16cFloatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out, FloatToHalfLoop loop,
                     FloatToHalfLoop loopAll) {
    const std::size_t body = n & ~std::size_t(15);
    bool overflowed = false;
    if (body != 0) {
        overflowed = inChunks(in, body, out, loop, loopAll, fixSignallingFloats);
    }
    return portableFloatToHalf(in + body, n - body, out + body) || overflowed;
}

const HalfArrayKernels avx2HalfArrayKernels = {halfToFloat, floatToHalf};

} // namespace TEV::detail
