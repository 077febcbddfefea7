// AVX2 and F16C kernels for the half array conversions, built with
// -mavx2 -mf16c only, and run only where the processor has both.
//
// Both directions let the F16C instructions do the work and use the
// processor's exception flags to find the rare lanes they get wrong. The
// array goes in chunks, each run with every exception masked and the flags
// cleared. A plain chunk leaves the rare lanes wrong and is redone by the
// exact form when it raised a flag that tells of them; the exact form fixes
// those lanes in the vector at a few more instructions, and serves the next
// chunk too, until a chunk comes out clean. The caller's control and status
// word is restored at the end, so no condition leaks out and a host's
// unmasked trap never fires; the overflow condition is reported to the
// caller, which raises it the way the per-value conversion does.

#include "tev_core/math/internal/HalfArrays.h"

#include <immintrin.h>

namespace TEV::detail {

namespace {

constexpr std::size_t kChunk = 2048;

// Control and status word bits.
constexpr unsigned int kInvalidFlag = 0x0001;
constexpr unsigned int kOverflowFlag = 0x0008;
constexpr unsigned int kAllMasked = 0x1F80;
constexpr unsigned int kRoundTowardZero = 0x6000;

// Runs chunk(exact) over [0, body) in chunks under the given control word,
// redoing a chunk exactly when it raised one of the flags in rare. Returns
// the flags raised by the chunks whose results were kept.
template <class Chunk>
unsigned int inChunks(std::size_t body, unsigned int control, unsigned int rare, Chunk chunk) {
    unsigned int raised = 0;
    bool exact = false;
    const unsigned int saved = _mm_getcsr();
    for (std::size_t k = 0; k < body; k += kChunk) {
        const std::size_t m = body - k < kChunk ? body - k : kChunk;
        _mm_setcsr(control);
        chunk(k, m, exact);
        unsigned int flags = _mm_getcsr() & rare;
        if (flags != 0 && !exact) {
            _mm_setcsr(control);
            chunk(k, m, true);
            flags = _mm_getcsr() & rare;
        }
        raised |= flags;
        exact = flags != 0;
    }
    _mm_setcsr(saved);
    return raised;
}

// Half to float: the instruction is exact for every pattern but a
// signalling NaN, which it quiets and flags as invalid. The exact form puts
// the quiet bit back as bit 9 of the half had it.
template <bool Exact>
[[gnu::noinline]] void halfToFloatChunk(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    const __m256i quietBit = _mm256_set1_epi32(0x00400000);
    for (std::size_t k = 0; k < n; k += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        const __m256 f = _mm256_cvtph_ps(h);
        if (!Exact) {
            _mm256_storeu_ps(reinterpret_cast<float*>(out + k), f);
            continue;
        }
        const __m256i original = _mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 13);
        const __m256i added = _mm256_andnot_si256(original, quietBit);
        const __m256i nan = _mm256_castps_si256(_mm256_cmp_ps(f, f, _CMP_UNORD_Q));
        const __m256i r = _mm256_andnot_si256(_mm256_and_si256(added, nan), _mm256_castps_si256(f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), r);
    }
}

void halfToFloat(const std::uint16_t* in, std::size_t n, std::uint32_t* out) {
    const std::size_t body = n & ~std::size_t(7);
    if (body != 0) {
        inChunks(body, kAllMasked, kInvalidFlag, [&](std::size_t k, std::size_t m, bool exact) {
            if (exact) {
                halfToFloatChunk<true>(in + k, m, out + k);
            } else {
                halfToFloatChunk<false>(in + k, m, out + k);
            }
        });
    }
    portableHalfToFloat(in + body, n - body, out + body);
}

// Float to half. Rounding ties away from zero is truncation after adding
// half of the result's last place, 2^(E - 11) for a float in [2^E, 2^(E+1)),
// and 2^-25 throughout the denormal range below 2^-14. The addition is done
// on the magnitude with the control word rounding toward zero, so that it
// can never step onto the next half by itself, and the instruction then
// truncates. A result that became zero loses its sign.
//
// What this gets wrong is flagged: a finite input of 65520 or more truncates
// to 65504 instead of overflowing to infinity, and raises overflow; a
// signalling NaN comes out quiet, and raises invalid.
//
// The exact form recomputes every lane from 65520 on in integer arithmetic:
// infinity, or for a NaN with float significand m, 0x7C00 + max(m >> 13,
// min(m, 1)), which keeps the leading payload bits and turns a payload that
// lies only in the dropped bits into 1.
template <bool Exact>
[[gnu::noinline]] void floatToHalfChunk(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    const __m256 magnitudeMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 exponentMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000));
    const __m256 signMask = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
    const __m256i elevenBinades = _mm256_set1_epi32(11 << 23);
    const __m256 smallest = _mm256_set1_ps(1.0f / 33554432.0f); // 2^-25
    const __m128i negativeZero = _mm_set1_epi16(static_cast<short>(0x8000));
    for (std::size_t k = 0; k < n; k += 8) {
        const __m256 f = _mm256_loadu_ps(reinterpret_cast<const float*>(in + k));
        const __m256 a = _mm256_and_ps(f, magnitudeMask);
        // 2^(E - 11) by integer arithmetic on the exponent field; below the
        // float range it turns negative, and the maximum makes it 2^-25.
        const __m256 e = _mm256_castsi256_ps(
            _mm256_sub_epi32(_mm256_castps_si256(_mm256_and_ps(f, exponentMask)), elevenBinades));
        const __m256 adjusted = _mm256_add_ps(a, _mm256_max_ps(e, smallest));
        const __m256 sign = _mm256_and_ps(f, signMask);
        __m128i h = _mm256_cvtps_ph(_mm256_or_ps(adjusted, sign), _MM_FROUND_TO_ZERO);
        h = _mm_andnot_si128(_mm_cmpeq_epi16(h, negativeZero), h);
        if (Exact) {
            const __m256i ai = _mm256_castps_si256(a);
            const __m256i big = _mm256_cmpgt_epi32(ai, _mm256_set1_epi32(0x477FEFFF));
            const __m256i m = _mm256_sub_epi32(_mm256_max_epi32(ai, _mm256_set1_epi32(0x7F800000)),
                                               _mm256_set1_epi32(0x7F800000));
            const __m256i special = _mm256_or_si256(
                _mm256_add_epi32(_mm256_max_epi32(_mm256_srli_epi32(m, 13), _mm256_min_epu32(m, _mm256_set1_epi32(1))),
                                 _mm256_set1_epi32(0x7C00)),
                _mm256_srli_epi32(_mm256_castps_si256(sign), 16));
            const __m128i special16 =
                _mm_packus_epi32(_mm256_castsi256_si128(special), _mm256_extracti128_si256(special, 1));
            const __m128i big16 = _mm_packs_epi32(_mm256_castsi256_si128(big), _mm256_extracti128_si256(big, 1));
            h = _mm_blendv_epi8(h, special16, big16);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), h);
    }
}

bool floatToHalf(const std::uint32_t* in, std::size_t n, std::uint16_t* out) {
    const std::size_t body = n & ~std::size_t(7);
    unsigned int raised = 0;
    if (body != 0) {
        // The overflow flag comes from the conversion of a finite sum of
        // 65536 or more, which is exactly an input that overflows.
        raised = inChunks(body, kAllMasked | kRoundTowardZero, kInvalidFlag | kOverflowFlag,
                          [&](std::size_t k, std::size_t m, bool exact) {
                              if (exact) {
                                  floatToHalfChunk<true>(in + k, m, out + k);
                              } else {
                                  floatToHalfChunk<false>(in + k, m, out + k);
                              }
                          });
    }
    const bool tail = portableFloatToHalf(in + body, n - body, out + body);
    return tail || (raised & kOverflowFlag) != 0;
}

} // namespace

const HalfArrayKernels avx2HalfArrayKernels = {halfToFloat, floatToHalf};

} // namespace TEV::detail
