// SPDX-License-Identifier: Apache-2.0
// Rectangle operations with rectangle arguments, directly and through the
// region wrapper, beside a hand-inlined box (the floor: four compares and
// selects, no call) and Eigen's AlignedBox2f, which users reach for when
// they want box algebra.

#include <tev_core.h>

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

using namespace TEV;

namespace {

// Times union, intersection, containment and linear transform of 2D boxes in several
// implementations, with kA and kB as shared operands so that the times can be set side by side.
// The plain boxes are copied inside the loop and the copy is changed, while the region benchmarks
// that modify keep working on one object, so their inputs have to settle or cycle. DoNotOptimize
// hides a value from the optimizer before an operation and keeps the result alive after it.
const float kInf = std::numeric_limits<float>::infinity();

float2x2 rotation() {
    // A quarter turn: exact, and zero elements meet infinite corners.
    float2x2 m(0.0f);
    // Applied to a column (x, y) the matrix gives (-y, x), so (1920, 1080) goes to (-1080, 1920)
    // without rounding.
    m(0, 1) = -1.0f;
    m(1, 0) = 1.0f;
    return m;
}

// A rotation by 30 degrees, with cosine 0.8660254 and sine 0.5. No element is zero, so both
// coordinates of a corner count in both results.
float2x2 tilt() {
    float2x2 m;
    m(0, 0) = 0.8660254f;
    m(0, 1) = -0.5f;
    m(1, 0) = 0.5f;
    m(1, 1) = 0.8660254f;
    return m;
}

const BoundingRect kA(float2(0, 0), float2(1920, 1080));
// Overlaps kA without lying inside it: the union is (-16, 0) to (1920, 2000) and the intersection
// (0, 32) to (1000, 1080), so both operations change the box.
const BoundingRect kB(float2(-16, 32), float2(1000, 2000));
// The half plane x >= 0, with three of its four bounds infinite. Under rotation() they meet zero
// factors, and zero times infinity is NaN in IEEE arithmetic, so plain corner products do not give
// the bounds.
const BoundingRect kHalfPlane(float2(0, -kInf), float2(kInf, kInf));

// ---------------------------------------------------------------- BoundingRect

void BM_Rect_Include(benchmark::State& state) {
    BoundingRect a = kA, b = kB;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        // include() works in place, so each iteration starts from a fresh copy; otherwise kB would
        // already be merged after the first one.
        BoundingRect r = a;
        r.include(b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Rect_Include);

void BM_Rect_Intersect(benchmark::State& state) {
    BoundingRect a = kA, b = kB;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        BoundingRect r = a;
        r.intersect(b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Rect_Intersect);

void BM_Rect_Contains(benchmark::State& state) {
    BoundingRect a = kA, b = kB;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a.contains(b));
    }
}
BENCHMARK(BM_Rect_Contains);

// The floor of a call into the library: one comparison chain behind it.
void BM_Rect_ContainsPoint(benchmark::State& state) {
    BoundingRect a = kA;
    // Inside kA, so no side can rule the point out and all four bounds have to be checked.
    float2 p(100, 100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(a.contains(p));
    }
}
BENCHMARK(BM_Rect_ContainsPoint);

void BM_Rect_TransformFinite(benchmark::State& state) {
    BoundingRect a = kA;
    const float2x2 m = tilt();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        BoundingRect r = a;
        r.transform(m);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Rect_TransformFinite);

// The half plane meets the rotation's zeros: both passes run.
void BM_Rect_TransformInfinite(benchmark::State& state) {
    BoundingRect a = kHalfPlane;
    const float2x2 m = rotation();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        BoundingRect r = a;
        r.transform(m);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Rect_TransformInfinite);

// ---------------------------------------------------------------- BoundingRegion

void BM_Region_Include(benchmark::State& state) {
    BoundingRegion w(kA.minimum(), kA.maximum());
    const BoundingRect b = kB;
    for (auto _ : state) {
        // w is not reset: the first call grows it to the union, and later calls merge a rectangle
        // it already covers.
        w.include(b);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_Region_Include);

void BM_Region_Intersect(benchmark::State& state) {
    BoundingRegion w(kA.minimum(), kA.maximum());
    const BoundingRect b = kB;
    for (auto _ : state) {
        w.intersect(b);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_Region_Intersect);

void BM_Region_Contains(benchmark::State& state) {
    const BoundingRegion w(kA.minimum(), kA.maximum());
    const BoundingRect b = kB;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.contains(b));
}
BENCHMARK(BM_Region_Contains);

// The rotation maps the wrapper's rectangle back onto itself every fourth
// call, so the work per call stays the same.
void BM_Region_TransformFinite(benchmark::State& state) {
    BoundingRegion w(kA.minimum(), kA.maximum());
    const float2x2 m = rotation();
    for (auto _ : state) {
        w.transform(m);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_Region_TransformFinite);

void BM_Region_TransformInfinite(benchmark::State& state) {
    BoundingRegion w(kHalfPlane.minimum(), kHalfPlane.maximum());
    // Each quarter turn of a half plane is another half plane, x >= 0 to y >= 0 and so on, so the
    // calls keep meeting infinite bounds.
    const float2x2 m = rotation();
    for (auto _ : state) {
        w.transform(m);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_Region_TransformInfinite);

// A wrapper argument is read through its hull, which is a heap vector.
void BM_Region_IncludeRegion(benchmark::State& state) {
    BoundingRegion w(kA.minimum(), kA.maximum());
    const BoundingRegion b(kB.minimum(), kB.maximum());
    for (auto _ : state) {
        w.include(b);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_Region_IncludeRegion);

// ---------------------------------------------------------------- floor: an inlined box

struct PlainBox {
    float x0, y0, x1, y1;
};

void BM_Inline_Include(benchmark::State& state) {
    PlainBox a{0, 0, 1920, 1080}, b{-16, 32, 1000, 2000};
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        // b is hidden too: this code is inlined, and the compiler could otherwise fold the
        // constants into the comparisons.
        benchmark::DoNotOptimize(b);
        PlainBox r = a;
        r.x0 = std::min(r.x0, b.x0);
        r.y0 = std::min(r.y0, b.y0);
        r.x1 = std::max(r.x1, b.x1);
        r.y1 = std::max(r.y1, b.y1);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Inline_Include);

void BM_Inline_TransformFinite(benchmark::State& state) {
    PlainBox a{0, 0, 1920, 1080};
    const float2x2 m = tilt();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        // The corners pair up by index as (x0, y0), (x1, y0), (x1, y1), (x0, y1). All four are
        // needed, since under a rotation any of them may supply an extreme.
        const float xs[4] = {a.x0, a.x1, a.x1, a.x0}, ys[4] = {a.y0, a.y0, a.y1, a.y1};
        // Starts inside out, so that the first corner replaces all four bounds.
        PlainBox r{kInf, kInf, -kInf, -kInf};
        for (int i = 0; i < 4; ++i) {
            const float x = m.e[0] * xs[i] + m.e[1] * ys[i], y = m.e[2] * xs[i] + m.e[3] * ys[i];
            r.x0 = std::min(r.x0, x);
            r.y0 = std::min(r.y0, y);
            r.x1 = std::max(r.x1, x);
            r.y1 = std::max(r.y1, y);
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Inline_TransformFinite);

// ---------------------------------------------------------------- Eigen AlignedBox2f

void BM_Eigen_Include(benchmark::State& state) {
    Eigen::AlignedBox2f a(Eigen::Vector2f(0, 0), Eigen::Vector2f(1920, 1080));
    Eigen::AlignedBox2f b(Eigen::Vector2f(-16, 32), Eigen::Vector2f(1000, 2000));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Eigen::AlignedBox2f r = a;
        r.extend(b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Eigen_Include);

void BM_Eigen_Intersect(benchmark::State& state) {
    Eigen::AlignedBox2f a(Eigen::Vector2f(0, 0), Eigen::Vector2f(1920, 1080));
    Eigen::AlignedBox2f b(Eigen::Vector2f(-16, 32), Eigen::Vector2f(1000, 2000));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        Eigen::AlignedBox2f r = a;
        // clamp() is Eigen's in-place intersection; intersection() would return a new box instead.
        r.clamp(b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Eigen_Intersect);

void BM_Eigen_Contains(benchmark::State& state) {
    Eigen::AlignedBox2f a(Eigen::Vector2f(0, 0), Eigen::Vector2f(1920, 1080));
    Eigen::AlignedBox2f b(Eigen::Vector2f(-16, 32), Eigen::Vector2f(1000, 2000));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(a.contains(b));
    }
}
BENCHMARK(BM_Eigen_Contains);

} // namespace

// Supplies main(), which reads the --benchmark_ flags, such as --benchmark_filter, and runs the
// functions that the BENCHMARK lines registered during static initialization.
BENCHMARK_MAIN();
