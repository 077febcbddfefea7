// SPDX-License-Identifier: Apache-2.0
// The batch float4 kernels side by side with the memory limit (an in-place
// read-modify-write pass over the same array) and with what a host would write
// instead with GLM or Eigen, built at the project's flags and with -mavx2.
// Each SSE form runs through the library's entry point and through every
// implementation behind it that this processor runs. Each runs at 1024
// elements (16 KiB, in L1) and at 256 MiB (16M elements, far beyond the
// caches). The "per_element" counter (time per element) is the figure to
// compare; bench/float4_kernels_ratios.py turns a JSON run into ratios.

#include <tev_core.h>

#include "Float4KernelsPeers.h"
#include "math/KernelHook.h"
#include "support/ProcessorProbes.h"

#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <random>
#include <string>
#include <vector>

using namespace TEV;

namespace {

constexpr std::int64_t kL1Elements = 1024;
constexpr std::int64_t kLargeElements = (std::int64_t{256} << 20) / 16;

// Cache-line aligned storage for n elements of 16 bytes.
class AlignedArray {
public:
    explicit AlignedArray(std::size_t n)
        : n_(n), data_(static_cast<float4*>(::operator new(n * sizeof(float4), std::align_val_t(64)))) {
        for (std::size_t i = 0; i < n; ++i)
            new (data_ + i) float4();
    }
    ~AlignedArray() { ::operator delete(data_, std::align_val_t(64)); }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;

    float4* begin() { return data_; }
    float4* end() { return data_ + n_; }
    float* floats() { return data_->begin(); }
    float4& operator[](std::size_t i) { return data_[i]; }
    std::size_t size() const { return n_; }

private:
    std::size_t n_;
    float4* data_;
};

enum class Fill {
    Vectors,   // components in [-1, 1]
    PositiveW, // every element passes the homogenising test
    MixedW,    // w of random sign: the test cannot be predicted
};

// The same values for every library, from one seed.
void fill(AlignedArray& a, Fill kind) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), scale(0.5f, 2.0f);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float x = unit(rng), y = unit(rng), z = unit(rng);
        float w = unit(rng);
        if (kind == Fill::PositiveW) w = scale(rng);
        if (kind == Fill::MixedW) w = (rng() & 1u) ? scale(rng) : -scale(rng);
        a[i] = float4(x, y, z, w);
    }
}

// A rotation about a skew axis: repeated passes keep lengths near 1, so no
// pass runs into subnormals or overflow.
float4x4 rotation() {
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    const float k = 1.0f / std::sqrt(3.0f); // axis (1, 1, 1) / sqrt(3)
    const float t = 1.0f - c;
    float4x4 m;
    const float r[3][3] = {{c + k * k * t, k * k * t - k * s, k * k * t + k * s},
                           {k * k * t + k * s, c + k * k * t, k * k * t - k * s},
                           {k * k * t - k * s, k * k * t + k * s, c + k * k * t}};
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 3; ++j)
            m(i, j) = r[i][j];
    return m;
}

template <class Pass>
void measure(benchmark::State& state, Pass pass) {
    const auto n = state.range(0);
    for (auto _ : state) {
        pass();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * 32); // each element read and written
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::size_t elements(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// ---------------------------------------------------------------- the limit

// One aligned load and store per element. The xor with a zero the compiler
// cannot see keeps the store from being dropped as redundant.
void InPlacePass(benchmark::State& state) {
    AlignedArray a(elements(state));
    fill(a, Fill::Vectors);
    measure(state, [&] {
        __m128 zero = _mm_setzero_ps();
        __asm__("" : "+x"(zero)); // held in a register, unknown to the optimiser
        for (float4& v : a)
            _mm_store_ps(v.begin(), _mm_xor_ps(_mm_load_ps(v.begin()), zero));
    });
}

// The same pass with the software prefetch that the AVX kernels issue (one
// line per four elements, 4 KiB ahead): on this kind of machine the hardware
// prefetcher alone does not keep the memory busy, so this is the sharper limit.
void InPlacePassPrefetched(benchmark::State& state) {
    AlignedArray a(elements(state));
    fill(a, Fill::Vectors);
    measure(state, [&] {
        __m128 zero = _mm_setzero_ps();
        __asm__("" : "+x"(zero));
        float4* const last = a.end();
        for (float4* p = a.begin(); p != last; p += 4) {
            _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + 4096), _MM_HINT_T0);
            for (int k = 0; k < 4; ++k)
                _mm_store_ps(p[k].begin(), _mm_xor_ps(_mm_load_ps(p[k].begin()), zero));
        }
    });
}

// ---------------------------------------------------------------- the library

// The SSE forms by implementation: "" is the library's entry point (its own
// run-time choice), the others each implementation by itself, forced through
// the library's test hook while the benchmark runs.
struct Implementation {
    std::string suffix;
    int forced; // the Float4Implementation, or -1 for the library's choice
};

std::vector<Implementation> implementations() {
    return {{"", -1},
            {".SSE2", static_cast<int>(detail::Float4Implementation::SSE2)},
            {".AVX", static_cast<int>(detail::Float4Implementation::AVX)}};
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(kL1Elements)->Arg(kLargeElements); }

template <class Run>
void registerPass(const std::string& name, Fill kind, Run run, bool runsHere = true) {
    benchmark::RegisterBenchmark(name.c_str(), [kind, run, runsHere](benchmark::State& state) {
        if (!runsHere) {
            state.SkipWithError("not available on this processor");
            return;
        }
        AlignedArray a(elements(state));
        fill(a, kind);
        measure(state, [&] { run(a); });
    })->Apply(sizes);
}

// A pass of the SSE forms with implementation forced (-1: the library's
// choice) while it runs.
template <class Run>
void registerSSEPass(const std::string& name, Fill kind, Run run, int forced) {
    benchmark::RegisterBenchmark(name.c_str(), [kind, run, forced](benchmark::State& state) {
        const int previous = forced < 0 ? -1
                                        : detail::forceKernelImplementation(detail::KernelFamily::Float4, forced);
        if (forced >= 0 && previous < 0) {
            state.SkipWithError("not available on this processor");
            return;
        }
        AlignedArray a(elements(state));
        fill(a, kind);
        measure(state, [&] { run(a); });
        if (previous >= 0) detail::forceKernelImplementation(detail::KernelFamily::Float4, previous);
    })->Apply(sizes);
}

void registerLibrary() {
    registerPass("TevNormalize", Fill::Vectors, [](AlignedArray& a) { Normalize(a.begin(), a.end()); });
    registerPass("TevHomogenize", Fill::PositiveW, [](AlignedArray& a) { Homogenize(a.begin(), a.end()); });
    registerPass("TevHomogenize/mixed_w", Fill::MixedW, [](AlignedArray& a) { Homogenize(a.begin(), a.end()); });
    const float4x4 m = rotation();
    registerPass("TevTransform", Fill::Vectors, [m](AlignedArray& a) { Transform(m, a.begin(), a.end()); });
    for (const Implementation& impl : implementations()) {
        registerSSEPass(
            "TevNormalizeSSE" + impl.suffix, Fill::Vectors, [](AlignedArray& a) { NormalizeSSE(a.begin(), a.end()); },
            impl.forced);
        registerSSEPass(
            "TevNormalizeFastSSE" + impl.suffix, Fill::Vectors,
            [](AlignedArray& a) { NormalizeFastSSE(a.begin(), a.end()); }, impl.forced);
        registerSSEPass(
            "TevHomogenizeSSE" + impl.suffix, Fill::PositiveW,
            [](AlignedArray& a) { HomogenizeSSE(a.begin(), a.end()); }, impl.forced);
        registerSSEPass(
            "TevHomogenizeSSE" + impl.suffix + "/mixed_w", Fill::MixedW,
            [](AlignedArray& a) { HomogenizeSSE(a.begin(), a.end()); }, impl.forced);
        registerSSEPass(
            "TevTransformSSE" + impl.suffix, Fill::Vectors,
            [m](AlignedArray& a) { TransformSSE(m, a.begin(), a.end()); }, impl.forced);
    }
}

// ---------------------------------------------------------------- the peers

struct PeerBuild {
    std::string suffix;
    bool runsHere;
    void (*glmNormalize)(float*, std::size_t);
    void (*eigenNormalize)(float*, std::size_t);
    void (*glmHomogenize)(float*, std::size_t);
    void (*eigenHomogenize)(float*, std::size_t);
    void (*glmTransform)(const float*, float*, std::size_t);
    void (*eigenTransformInPlace)(const float*, float*, std::size_t);
    void (*eigenTransformOutOfPlace)(const float*, const float*, float*, std::size_t);
};

void registerPeers() {
    const PeerBuild builds[] = {
        {"", true, peers::glmNormalize, peers::eigenNormalize, peers::glmHomogenize, peers::eigenHomogenize,
         peers::glmTransform, peers::eigenTransformInPlace, peers::eigenTransformOutOfPlace},
        {".avx2", cpusupport::hasAVX2(), peers_avx2::glmNormalize, peers_avx2::eigenNormalize,
         peers_avx2::glmHomogenize, peers_avx2::eigenHomogenize, peers_avx2::glmTransform,
         peers_avx2::eigenTransformInPlace, peers_avx2::eigenTransformOutOfPlace},
    };
    const float4x4 m = rotation();
    for (const PeerBuild& b : builds) {
        const auto& s = b.suffix;
        registerPass(
            "GlmNormalize" + s, Fill::Vectors, [f = b.glmNormalize](AlignedArray& a) { f(a.floats(), a.size()); },
            b.runsHere);
        registerPass(
            "EigenNormalize" + s, Fill::Vectors, [f = b.eigenNormalize](AlignedArray& a) { f(a.floats(), a.size()); },
            b.runsHere);
        for (Fill kind : {Fill::PositiveW, Fill::MixedW}) {
            const std::string tail = s + (kind == Fill::MixedW ? "/mixed_w" : "");
            registerPass(
                "GlmHomogenize" + tail, kind, [f = b.glmHomogenize](AlignedArray& a) { f(a.floats(), a.size()); },
                b.runsHere);
            registerPass(
                "EigenHomogenize" + tail, kind, [f = b.eigenHomogenize](AlignedArray& a) { f(a.floats(), a.size()); },
                b.runsHere);
        }
        registerPass(
            "GlmTransform" + s, Fill::Vectors,
            [f = b.glmTransform, m](AlignedArray& a) { f(m.e, a.floats(), a.size()); }, b.runsHere);
        registerPass(
            "EigenTransformInPlace" + s, Fill::Vectors,
            [f = b.eigenTransformInPlace, m](AlignedArray& a) { f(m.e, a.floats(), a.size()); }, b.runsHere);
        benchmark::RegisterBenchmark(("EigenTransformOutOfPlace" + s).c_str(), [b, m](benchmark::State& state) {
            if (!b.runsHere) {
                state.SkipWithError("not available on this processor");
                return;
            }
            AlignedArray in(elements(state)), out(elements(state)); // both touched: no page faults timed
            fill(in, Fill::Vectors);
            fill(out, Fill::Vectors);
            measure(state, [&] { b.eigenTransformOutOfPlace(m.e, in.floats(), out.floats(), in.size()); });
        })->Apply(sizes);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("InPlacePass", InPlacePass)->Apply(sizes);
    benchmark::RegisterBenchmark("InPlacePassPrefetched", InPlacePassPrefetched)->Apply(sizes);
    registerLibrary();
    registerPeers();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
