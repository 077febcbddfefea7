// The batch float4 kernels side by side with the memory limit (an in-place
// read-modify-write pass over the same array) and with what a host would write
// instead with GLM or Eigen. Each runs at 1024 elements (16 KiB, in L1) and at
// 64 MiB (4M elements, far beyond the caches). The "per_element" counter (time per
// element) is the figure to compare.

#include <tev_core.h>

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <random>

using namespace TEV;

namespace {

constexpr std::int64_t kL1Elements = 1024;
constexpr std::int64_t kLargeElements = (std::int64_t{64} << 20) / 16;
constexpr float kThreshold = 0x1p-23f;

// Cache-line aligned storage for n elements of T (16 bytes each).
template <class T>
class AlignedArray {
public:
    explicit AlignedArray(std::size_t n)
        : n_(n), data_(static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64)))) {
        for (std::size_t i = 0; i < n; ++i) new (data_ + i) T();
    }
    ~AlignedArray() { ::operator delete(data_, std::align_val_t(64)); }
    AlignedArray(AlignedArray&& other) noexcept : n_(other.n_), data_(other.data_) {
        other.n_ = 0;
        other.data_ = nullptr;
    }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;

    T* begin() { return data_; }
    T* end() { return data_ + n_; }
    T& operator[](std::size_t i) { return data_[i]; }
    std::size_t size() const { return n_; }

private:
    std::size_t n_;
    T* data_;
};

enum class Fill {
    Vectors,    // components in [-1, 1]
    PositiveW,  // every element passes the homogenising test
    MixedW,     // w of random sign: the test cannot be predicted
};

// The same values for every library, from one seed.
template <class Store>
void fill(std::size_t n, Fill kind, Store store) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), scale(0.5f, 2.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = unit(rng), y = unit(rng), z = unit(rng);
        float w = unit(rng);
        if (kind == Fill::PositiveW) w = scale(rng);
        if (kind == Fill::MixedW) w = (rng() & 1u) ? scale(rng) : -scale(rng);
        store(i, x, y, z, w);
    }
}

AlignedArray<float4> tevArray(std::size_t n, Fill kind) {
    AlignedArray<float4> a(n);
    fill(n, kind, [&](std::size_t i, float x, float y, float z, float w) { a[i] = float4(x, y, z, w); });
    return a;
}

AlignedArray<glm::vec4> glmArray(std::size_t n, Fill kind) {
    AlignedArray<glm::vec4> a(n);
    fill(n, kind, [&](std::size_t i, float x, float y, float z, float w) { a[i] = glm::vec4(x, y, z, w); });
    return a;
}

// Eigen works on a 4 x n column-major map of plain floats.
using EigenArray = AlignedArray<Eigen::Vector4f>;
using EigenMap = Eigen::Map<Eigen::Matrix<float, 4, Eigen::Dynamic>, Eigen::Aligned16>;

EigenArray eigenArray(std::size_t n, Fill kind) {
    EigenArray a(n);
    fill(n, kind, [&](std::size_t i, float x, float y, float z, float w) { a[i] = Eigen::Vector4f(x, y, z, w); });
    return a;
}

EigenMap mapOf(EigenArray& a) { return EigenMap(a.begin()->data(), 4, static_cast<Eigen::Index>(a.size())); }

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
        for (unsigned int j = 0; j < 3; ++j) m(i, j) = r[i][j];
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
    auto a = tevArray(elements(state), Fill::Vectors);
    measure(state, [&] {
        __m128 zero = _mm_setzero_ps();
        __asm__("" : "+x"(zero)); // held in a register, unknown to the optimiser
        for (float4& v : a) _mm_store_ps(v.begin(), _mm_xor_ps(_mm_load_ps(v.begin()), zero));
    });
}

// The same pass with the software prefetch that the SSE kernels issue (one
// line per four elements, 2 KiB ahead): on this kind of machine the hardware
// prefetcher alone does not keep the memory busy, so this is the sharper limit.
void InPlacePassPrefetched(benchmark::State& state) {
    auto a = tevArray(elements(state), Fill::Vectors);
    measure(state, [&] {
        __m128 zero = _mm_setzero_ps();
        __asm__("" : "+x"(zero));
        float4* const last = a.end();
        for (float4* p = a.begin(); p != last; p += 4) {
            _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + 2048), _MM_HINT_T0);
            for (int k = 0; k < 4; ++k) _mm_store_ps(p[k].begin(), _mm_xor_ps(_mm_load_ps(p[k].begin()), zero));
        }
    });
}

// ---------------------------------------------------------------- normalise

void TevNormalize(benchmark::State& state) {
    auto a = tevArray(elements(state), Fill::Vectors);
    measure(state, [&] { Normalize(a.begin(), a.end()); });
}

void TevNormalizeSSE(benchmark::State& state) {
    auto a = tevArray(elements(state), Fill::Vectors);
    measure(state, [&] { NormalizeSSE(a.begin(), a.end()); });
}

void TevNormalizeFastSSE(benchmark::State& state) {
    auto a = tevArray(elements(state), Fill::Vectors);
    measure(state, [&] { NormalizeFastSSE(a.begin(), a.end()); });
}

void GlmNormalize(benchmark::State& state) {
    auto a = glmArray(elements(state), Fill::Vectors);
    measure(state, [&] {
        for (glm::vec4& v : a) v = glm::normalize(v);
    });
}

void EigenNormalize(benchmark::State& state) {
    auto a = eigenArray(elements(state), Fill::Vectors);
    EigenMap m = mapOf(a);
    measure(state, [&] { m.colwise().normalize(); });
}

// ---------------------------------------------------------------- homogenise

// Neither library has the operation; these are the loops a host would write,
// with the same test and the multiplication by the reciprocal.
void homogenizeWithGlm(AlignedArray<glm::vec4>& a) {
    for (glm::vec4& v : a) {
        if (v.w > kThreshold) v *= 1.0f / v.w;
    }
}

void homogenizeWithEigen(EigenArray& a) {
    for (Eigen::Vector4f& v : a) {
        if (v.w() > kThreshold) v *= 1.0f / v.w();
    }
}

template <Fill kind>
void TevHomogenize(benchmark::State& state) {
    auto a = tevArray(elements(state), kind);
    measure(state, [&] { Homogenize(a.begin(), a.end()); });
}

template <Fill kind>
void TevHomogenizeSSE(benchmark::State& state) {
    auto a = tevArray(elements(state), kind);
    measure(state, [&] { HomogenizeSSE(a.begin(), a.end()); });
}

template <Fill kind>
void GlmHomogenize(benchmark::State& state) {
    auto a = glmArray(elements(state), kind);
    measure(state, [&] { homogenizeWithGlm(a); });
}

template <Fill kind>
void EigenHomogenize(benchmark::State& state) {
    auto a = eigenArray(elements(state), kind);
    measure(state, [&] { homogenizeWithEigen(a); });
}

// ---------------------------------------------------------------- transform

void TevTransform(benchmark::State& state) {
    auto a = tevArray(elements(state), Fill::Vectors);
    const float4x4 m = rotation();
    measure(state, [&] { Transform(m, a.begin(), a.end()); });
}

void TevTransformSSE(benchmark::State& state) {
    auto a = tevArray(elements(state), Fill::Vectors);
    const float4x4 m = rotation();
    measure(state, [&] { TransformSSE(m, a.begin(), a.end()); });
}

void GlmTransform(benchmark::State& state) {
    auto a = glmArray(elements(state), Fill::Vectors);
    const float4x4 r = rotation();
    glm::mat4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[j][i] = r(i, j); // GLM indexes column first
    measure(state, [&] {
        for (glm::vec4& v : a) v = m * v;
    });
}

Eigen::Matrix4f eigenRotation() {
    const float4x4 r = rotation();
    Eigen::Matrix4f m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m(i, j) = r(i, j);
    return m;
}

// Assigned in place, the product is evaluated into a temporary of the whole
// array first, since Eigen must assume the operands alias.
void EigenTransformInPlace(benchmark::State& state) {
    auto a = eigenArray(elements(state), Fill::Vectors);
    EigenMap v = mapOf(a);
    const Eigen::Matrix4f m = eigenRotation();
    measure(state, [&] { v = m * v; });
}

void EigenTransformOutOfPlace(benchmark::State& state) {
    auto a = eigenArray(elements(state), Fill::Vectors);
    EigenArray b = eigenArray(elements(state), Fill::Vectors); // touched, so no page faults are timed
    EigenMap in = mapOf(a), out = mapOf(b);
    const Eigen::Matrix4f m = eigenRotation();
    measure(state, [&] { out.noalias() = m * in; });
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(kL1Elements)->Arg(kLargeElements); }

} // namespace

BENCHMARK(InPlacePass)->Apply(sizes);
BENCHMARK(InPlacePassPrefetched)->Apply(sizes);

BENCHMARK(TevNormalize)->Apply(sizes);
BENCHMARK(TevNormalizeSSE)->Apply(sizes);
BENCHMARK(TevNormalizeFastSSE)->Apply(sizes);
BENCHMARK(GlmNormalize)->Apply(sizes);
BENCHMARK(EigenNormalize)->Apply(sizes);

BENCHMARK(TevHomogenize<Fill::PositiveW>)->Name("TevHomogenize")->Apply(sizes);
BENCHMARK(TevHomogenizeSSE<Fill::PositiveW>)->Name("TevHomogenizeSSE")->Apply(sizes);
BENCHMARK(GlmHomogenize<Fill::PositiveW>)->Name("GlmHomogenize")->Apply(sizes);
BENCHMARK(EigenHomogenize<Fill::PositiveW>)->Name("EigenHomogenize")->Apply(sizes);
BENCHMARK(TevHomogenize<Fill::MixedW>)->Name("TevHomogenize/mixed_w")->Apply(sizes);
BENCHMARK(TevHomogenizeSSE<Fill::MixedW>)->Name("TevHomogenizeSSE/mixed_w")->Apply(sizes);
BENCHMARK(GlmHomogenize<Fill::MixedW>)->Name("GlmHomogenize/mixed_w")->Apply(sizes);
BENCHMARK(EigenHomogenize<Fill::MixedW>)->Name("EigenHomogenize/mixed_w")->Apply(sizes);

BENCHMARK(TevTransform)->Apply(sizes);
BENCHMARK(TevTransformSSE)->Apply(sizes);
BENCHMARK(GlmTransform)->Apply(sizes);
BENCHMARK(EigenTransformInPlace)->Apply(sizes);
BENCHMARK(EigenTransformOutOfPlace)->Apply(sizes);

BENCHMARK_MAIN();
