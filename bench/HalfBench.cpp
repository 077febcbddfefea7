// SPDX-License-Identifier: Apache-2.0
// Conversions between half and float: the library's per-value conversions
// and its array conversions (each implementation) against the processor's
// F16C instructions, per value and eight at a time (and, where the processor
// has AVX-512, sixteen at a time), for arrays that fit in the first-level
// cache (8Ki values) and arrays far larger than the last-level cache (32Mi
// values), on the data mixes of image work.
//
// F16C rounds ties to even, so it is a speed reference here, not a
// correctness one.

#include "HalfBenchF16C.h"

#include <tev_core.h>
#include "math/KernelHook.h"

#include "support/ProcessorProbes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using TEV::half;

namespace {

// 8Ki values: 32 KiB of floats and 16 KiB of halves, in the first-level
// cache. 32Mi values: 192 MiB in all, several times any last-level cache.
constexpr std::size_t kInCache = 8192;
constexpr std::size_t kOutOfCache = std::size_t(32) << 20;

// Image: mostly values in [0, 1], a few up to 2000, zeros, denormal halves,
// infinities and NaNs, in random order, none overflowing. OneIn8192: the same
// with one value in 8192 (at a random place in each 8192) a finite value
// that overflows. Highlights: the same with 0.3% of the values HDR
// highlights from 65520 to 10^6, which overflow. Random: random half
// patterns with random low float bits below them (signalling NaNs included).
enum Mix { Image, OneIn8192, Highlights, Random };

std::vector<float> makeFloats(std::size_t n, Mix mix) {
    std::mt19937 rng(12345);
    std::vector<float> v(n);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), large(1.0f, 2000.0f), highlight(65520.0f, 1.0e6f);
    std::uniform_int_distribution<unsigned int> choice(0, 999), bits16(0, 0xFFFF), low13(0, 0x1FFF),
        perMille(0, 9999), place(0, 8191);
    for (float& f : v) {
        if (mix == Random) {
            half h;
            h.setBits(static_cast<unsigned short>(bits16(rng)));
            std::uint32_t i;
            const float base = h;
            std::memcpy(&i, &base, sizeof i);
            if (h.isNormalized()) {
                i |= low13(rng);
            }
            std::memcpy(&f, &i, sizeof f);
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
            f = unit(rng) * 1e-5f; // denormal halves
        } else if (c < 995) {
            f = std::numeric_limits<float>::infinity();
        } else {
            f = std::numeric_limits<float>::quiet_NaN();
        }
        if (mix == Highlights && perMille(rng) < 30) {
            f = highlight(rng);
        }
    }
    if (mix == OneIn8192) {
        for (std::size_t k = 0; k < n; k += 8192) {
            const std::size_t at = k + place(rng);
            if (at < n) {
                v[at] = 70000.0f;
            }
        }
    }
    return v;
}

std::vector<half> makeHalves(std::size_t n, Mix mix) {
    const std::vector<float> f = makeFloats(n, mix);
    std::vector<half> h(n);
    for (std::size_t i = 0; i < n; ++i) {
        h[i] = f[i];
    }
    return h;
}

// The loops a host writes with the per-value conversions. Kept out of line so
// that each is one loop in one place, as the loop alignment comparison needs.
[[gnu::noinline]] void tevPerValueToFloat(const half* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = in[i];
    }
}

[[gnu::noinline]] void tevPerValueToHalf(const float* in, half* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = in[i];
    }
}

const std::uint16_t* raw(const half* h) { return reinterpret_cast<const std::uint16_t*>(h); }

std::uint16_t* raw(half* h) { return reinterpret_cast<std::uint16_t*>(h); }

void setCounters(benchmark::State& state, std::size_t n) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["per_value"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What a loop needs of the processor beyond the baseline.
enum class Needs { Nothing, F16C, AVX512 };

// Whether the processor runs a loop that needs this; skips the benchmark if not.
bool runsHere(benchmark::State& state, Needs needs) {
    if ((needs == Needs::F16C && !cpusupport::hasAVX2AndF16C()) ||
        (needs == Needs::AVX512 && !cpusupport::hasAVX512AndF16C())) {
        state.SkipWithError("no such instructions on this processor");
        return false;
    }
    return true;
}

// Whether a loop is first run once and its results compared with the
// library's per-value conversions: for the loops that stand in for the
// library, so that a figure never belongs to a wrong conversion. They are
// run on the benchmark's data and on the values the mixes hardly hold: every
// half, and for floats the edges of rounding, -0 and tiny negative values,
// overflow and signalling NaNs.
enum class Check { None, AgainstLibrary };

std::vector<half> everyHalf() {
    std::vector<half> all(0x10000);
    for (unsigned int h = 0; h < 0x10000u; ++h) {
        all[h].setBits(static_cast<unsigned short>(h));
    }
    return all;
}

std::vector<float> rareFloats() {
    const std::uint32_t patterns[] = {
        0x80000000u, 0x80000001u, 0x807FFFFFu, 0xB3000000u, 0x33000000u, 0xB2FFFFFFu, // -0, tiny, +-2^-25
        0x33400000u, 0x387FE000u, 0x387FF000u, 0x3F801000u, 0x3F803000u, 0xBF801000u, // ties
        0x477FEFFFu, 0x477FF000u, 0xC77FF000u, 0x7F7FFFFFu, 0x7F800000u, 0xFF800000u, // overflow, infinities
        0x7F800001u, 0xFF801FFFu, 0x7FA00000u, 0x7FC00000u, 0xFFFFFFFFu, 0x7F802000u, // NaNs
    };
    std::vector<float> v(sizeof patterns / sizeof patterns[0]);
    std::memcpy(v.data(), patterns, sizeof patterns);
    return v;
}

// Whether convert gives, bit for bit, what the library's implicit
// conversion from In to Out gives for every element of in.
template <class Out, class In, class Convert>
bool sameAsLibrary(Convert convert, const std::vector<In>& in) {
    std::vector<Out> out(in.size());
    convert(in.data(), out.data(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Out expected = in[i];
        if (std::memcmp(&expected, &out[i], sizeof expected) != 0) {
            return false;
        }
    }
    return true;
}

template <class Convert>
void toFloat(benchmark::State& state, Convert convert, Needs needs, Check check = Check::None) {
    if (!runsHere(state, needs)) {
        return;
    }
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<half> in = makeHalves(n, static_cast<Mix>(state.range(1)));
    std::vector<float> out(n);
    if (check == Check::AgainstLibrary &&
        !(sameAsLibrary<float>(convert, in) && sameAsLibrary<float>(convert, everyHalf()))) {
        state.SkipWithError("differs from the library's conversion");
        return;
    }
    for (auto _ : state) {
        convert(in.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, n);
}

template <class Convert>
void toHalf(benchmark::State& state, Convert convert, Needs needs, Check check = Check::None) {
    if (!runsHere(state, needs)) {
        return;
    }
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<float> in = makeFloats(n, static_cast<Mix>(state.range(1)));
    std::vector<half> out(n);
    if (check == Check::AgainstLibrary &&
        !(sameAsLibrary<half>(convert, in) && sameAsLibrary<half>(convert, rareFloats()))) {
        state.SkipWithError("differs from the library's conversion");
        return;
    }
    for (auto _ : state) {
        convert(in.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, n);
}

void ToFloat_TevPerValue(benchmark::State& state) { toFloat(state, tevPerValueToFloat, Needs::Nothing); }
void ToFloat_F16CPerValue(benchmark::State& state) {
    toFloat(
        state, [](const half* in, float* out, std::size_t n) { f16c::perValueToFloat(raw(in), out, n); },
        Needs::F16C);
}
// The library's conversions, for the rare values of the exact forms on the
// instruction.
std::uint16_t rareToHalf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return half(f).bits();
}
float rareToFloat(std::uint16_t bits) {
    half h;
    h.setBits(bits);
    return h;
}
void ToFloat_F16CExactPerValue(benchmark::State& state) {
    toFloat(
        state,
        [](const half* in, float* out, std::size_t n) { f16c::exactPerValueToFloat(raw(in), out, n, rareToFloat); },
        Needs::F16C, Check::AgainstLibrary);
}
void ToFloat_F16CArray(benchmark::State& state) {
    toFloat(
        state, [](const half* in, float* out, std::size_t n) { f16c::arrayToFloat(raw(in), out, n); }, Needs::F16C);
}
void ToFloat_AVX512Array(benchmark::State& state) {
    toFloat(
        state, [](const half* in, float* out, std::size_t n) { avx512::arrayToFloat(raw(in), out, n); },
        Needs::AVX512);
}
void ToHalf_TevPerValue(benchmark::State& state) { toHalf(state, tevPerValueToHalf, Needs::Nothing); }
void ToHalf_F16CPerValue(benchmark::State& state) {
    toHalf(
        state, [](const float* in, half* out, std::size_t n) { f16c::perValueToHalf(in, raw(out), n); }, Needs::F16C);
}
void ToHalf_F16CExactPerValue(benchmark::State& state) {
    toHalf(
        state,
        [](const float* in, half* out, std::size_t n) { f16c::exactPerValueToHalf(in, raw(out), n, rareToHalf); },
        Needs::F16C, Check::AgainstLibrary);
}
void ToHalf_F16CArray(benchmark::State& state) {
    toHalf(
        state, [](const float* in, half* out, std::size_t n) { f16c::arrayToHalf(in, raw(out), n); }, Needs::F16C);
}
void ToHalf_AVX512Array(benchmark::State& state) {
    toHalf(
        state, [](const float* in, half* out, std::size_t n) { avx512::arrayToHalf(in, raw(out), n); },
        Needs::AVX512);
}

// The library's array conversions, one implementation at a time.
template <TEV::HalfArrayImplementation Impl>
void ToFloat_TevArray(benchmark::State& state) {
    if (!TEV::detail::forceImplementation(Impl)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    state.SetLabel(TEV::HalfArrayImplementationName(Impl));
    toFloat(
        state, [](const half* in, float* out, std::size_t n) { TEV::HalfToFloat(in, in + n, out); }, Needs::Nothing);
}

template <TEV::HalfArrayImplementation Impl>
void ToHalf_TevArray(benchmark::State& state) {
    if (!TEV::detail::forceImplementation(Impl)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    state.SetLabel(TEV::HalfArrayImplementationName(Impl));
    toHalf(
        state, [](const float* in, half* out, std::size_t n) { TEV::FloatToHalf(in, in + n, out); }, Needs::Nothing);
}

void sizesAndMixes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "mix"});
    for (std::int64_t n : {std::int64_t(kInCache), std::int64_t(kOutOfCache)}) {
        for (std::int64_t mix : {Image, OneIn8192, Highlights, Random}) {
            b->Args({n, mix});
        }
    }
}

BENCHMARK(ToFloat_TevPerValue)->Apply(sizesAndMixes);
BENCHMARK(ToFloat_F16CPerValue)->Apply(sizesAndMixes);
BENCHMARK(ToFloat_F16CExactPerValue)->Apply(sizesAndMixes);
BENCHMARK(ToFloat_F16CArray)->Apply(sizesAndMixes);
BENCHMARK(ToFloat_AVX512Array)->Apply(sizesAndMixes);
BENCHMARK_TEMPLATE(ToFloat_TevArray, TEV::HalfArrayImplementation::AVX512)->Apply(sizesAndMixes);
BENCHMARK_TEMPLATE(ToFloat_TevArray, TEV::HalfArrayImplementation::AVX2)->Apply(sizesAndMixes);
BENCHMARK_TEMPLATE(ToFloat_TevArray, TEV::HalfArrayImplementation::SSE2)->Apply(sizesAndMixes);
BENCHMARK_TEMPLATE(ToFloat_TevArray, TEV::HalfArrayImplementation::Portable)->Apply(sizesAndMixes);
BENCHMARK(ToHalf_TevPerValue)->Apply(sizesAndMixes);
BENCHMARK(ToHalf_F16CPerValue)->Apply(sizesAndMixes);
BENCHMARK(ToHalf_F16CExactPerValue)->Apply(sizesAndMixes);
BENCHMARK(ToHalf_F16CArray)->Apply(sizesAndMixes);
BENCHMARK(ToHalf_AVX512Array)->Apply(sizesAndMixes);
BENCHMARK_TEMPLATE(ToHalf_TevArray, TEV::HalfArrayImplementation::AVX512)->Apply(sizesAndMixes);
BENCHMARK_TEMPLATE(ToHalf_TevArray, TEV::HalfArrayImplementation::AVX2)->Apply(sizesAndMixes);
BENCHMARK_TEMPLATE(ToHalf_TevArray, TEV::HalfArrayImplementation::SSE2)->Apply(sizesAndMixes);
BENCHMARK_TEMPLATE(ToHalf_TevArray, TEV::HalfArrayImplementation::Portable)->Apply(sizesAndMixes);

} // namespace

BENCHMARK_MAIN();
