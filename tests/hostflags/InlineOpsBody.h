// SPDX-License-Identifier: Apache-2.0
#pragma once

// The body shared by every flags set: every inline operation of the public
// headers, each result stored as its bit pattern. Included by one source file
// per set, inside that set's shared library only.

#include "InlineOps.h"

#include <tev_core.h>

#include <cstring>

namespace hostflags {
namespace {

using namespace TEV;

// Runs one fixed list of vector, matrix, half and rectangle operations over a table of samples and
// keeps the results as 32-bit patterns, so that two builds of the same code can be compared word
// by word. computeOps() makes one Recorder and passes it to the group functions; a record() call
// opens a named result list, and the put() calls of its lambda append to that list through
// current_. take() hands the finished lists over at the end. The unnamed namespace gives each
// source file that includes this its own copy.
class Recorder {
public:
    // The table is held by reference, so it must outlive the Recorder.
    Recorder(const std::vector<Sample>& samples) : samples_(samples) {}

    // Runs op over every sample; op calls put() for each result.
    template <class Op>
    void record(const std::string& name, Kind kind, Op op) {
        // Growing results_ may move its elements, so current_ is taken afresh after each
        // push_back.
        results_.push_back(OpResult{name, kind, {}});
        current_ = &results_.back().bits;
        // Room for one word per sample; operations that put more let the vector grow.
        current_->reserve(samples_.size());
        for (const Sample& s : samples_)
            op(s, *this);
    }

    // Copying the bytes keeps what a float comparison would hide: -0.0f is stored as 0x80000000
    // and 0.0f as 0, and a NaN can be recognised from its bits later.
    void put(float x) {
        std::uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        current_->push_back(b);
    }
    void put(half h) { current_->push_back(h.bits()); }
    void put(std::uint32_t x) { current_->push_back(x); }
    void put(std::int32_t x) { current_->push_back(static_cast<std::uint32_t>(x)); }
    void put(bool x) { current_->push_back(x ? 1u : 0u); }
    // A Vector<float, N> matches this template and the next one; overload resolution takes this
    // one as the more specialised.
    template <unsigned int N>
    void put(const Vector<float, N>& v) {
        for (float c : v)
            put(c);
    }
    template <class E, unsigned int N>
    void put(const Vector<E, N>& v) {
        for (E c : v)
            put(c);
    }
    template <unsigned int N>
    void put(const Matrix<N>& m) {
        for (float c : m)
            put(c);
    }

    // To be called last: the lists are moved out, and current_ no longer points into this object's
    // own results.
    Results take() { return std::move(results_); }

private:
    const std::vector<Sample>& samples_;
    Results results_;
    // Null until the first record(), so put() is valid only from within an operation that record()
    // runs.
    std::vector<std::uint32_t>* current_ = nullptr;
};

// Reads N * N consecutive floats: 4 of a sample's 16 for a 2x2 matrix, 9 for 3x3 and all 16 for
// 4x4.
template <unsigned int N>
Matrix<N> mat(const float* p) {
    Matrix<N> m;
    for (unsigned int k = 0; k < N * N; ++k)
        m.e[k] = p[k];
    return m;
}

// Despite the name it takes other element types too; vec() below uses it with E = float.
template <class E, unsigned int N>
Vector<E, N> ints(const E* p) {
    Vector<E, N> v;
    for (unsigned int k = 0; k < N; ++k)
        v[k] = p[k];
    return v;
}

template <unsigned int N>
Vector<float, N> vec(const float* p) {
    return ints<float, N>(p);
}

template <unsigned int N>
void floatVectors(Recorder& r) {
    const std::string t = "float" + std::to_string(N) + " ";
    using V = Vector<float, N>;
    r.record(t + "a + b", Kind::Float, [](const Sample& s, Recorder& o) { o.put(vec<N>(s.f) + vec<N>(s.g)); });
    r.record(t + "a - b", Kind::Float, [](const Sample& s, Recorder& o) { o.put(vec<N>(s.f) - vec<N>(s.g)); });
    r.record(t + "a * b", Kind::Float, [](const Sample& s, Recorder& o) { o.put(vec<N>(s.f) * vec<N>(s.g)); });
    r.record(t + "a / b", Kind::Float, [](const Sample& s, Recorder& o) { o.put(vec<N>(s.f) / vec<N>(s.g)); });
    r.record(t + "s * a", Kind::Float, [](const Sample& s, Recorder& o) { o.put(s.s * vec<N>(s.f)); });
    // Each compound assignment on its own: a host's chain of them is the
    // host's expression, which its compiler may contract.
    r.record(t + "a += b, a -= b, a *= b, a /= b, a *= s", Kind::Float, [](const Sample& s, Recorder& o) {
        // The left operand is reloaded before each step, so no step works on the result of the one
        // before. A sample gives 5 * N words: for N = 3, words 0 to 2 belong to a += b and 12 to
        // 14 to a *= s, which helps to read a reported result index.
        V a = vec<N>(s.f);
        o.put(a += vec<N>(s.g));
        a = vec<N>(s.f);
        o.put(a -= vec<N>(s.g));
        a = vec<N>(s.f);
        o.put(a *= vec<N>(s.g));
        a = vec<N>(s.f);
        o.put(a /= vec<N>(s.g));
        a = vec<N>(s.f);
        o.put(a *= s.s);
    });
    r.record(t + "min, max", Kind::Float, [](const Sample& s, Recorder& o) {
        // min and max change their object in place, hence two copies of the same input.
        V a = vec<N>(s.f), b = vec<N>(s.f);
        a.min(vec<N>(s.g));
        b.max(vec<N>(s.g));
        o.put(a);
        o.put(b);
    });
    r.record(t + "dot", Kind::Float, [](const Sample& s, Recorder& o) { o.put(dot(vec<N>(s.f), vec<N>(s.g))); });
    r.record(t + "norm", Kind::Float, [](const Sample& s, Recorder& o) { o.put(norm(vec<N>(s.f))); });
    r.record(t + "normalize", Kind::Float, [](const Sample& s, Recorder& o) {
        V a = vec<N>(s.f);
        normalize(a);
        o.put(a);
    });
    // Kind::Exact has no allowance for NaN: the answers must agree between builds even where an
    // operand is NaN.
    r.record(t + "comparisons", Kind::Exact, [](const Sample& s, Recorder& o) {
        const V a = vec<N>(s.f), b = vec<N>(s.g);
        o.put(a == b);
        o.put(a != b);
        o.put(a < b);
        o.put(a > b);
        o.put(a <= b);
        o.put(a >= b);
    });
}

// first and second choose the sample arrays that serve as operands. The second must hold no zero,
// and for signed types no -1 opposite the smallest integer, because / and % are undefined there;
// the code that fills the samples sees to this.
template <class E, unsigned int N>
void integerVectors(Recorder& r, const char* type, const E* (*first)(const Sample&),
                    const E* (*second)(const Sample&)) {
    const std::string t = std::string(type) + std::to_string(N) + " ";
    r.record(t + "+ - * / %", Kind::Exact, [=](const Sample& s, Recorder& o) {
        const Vector<E, N> a = ints<E, N>(first(s)), b = ints<E, N>(second(s));
        o.put(a + b);
        o.put(a * b);
        o.put(a / b);
        o.put(a % b);
        o.put(a < b);
        // Within this template the branch is discarded for std::uint32_t, so the unsigned vectors
        // need no operator- here.
        if constexpr (std::is_same_v<E, std::int32_t>) o.put(a - b);
    });
}

template <unsigned int N>
void matrices(Recorder& r) {
    const std::string t = "float" + std::to_string(N) + "x" + std::to_string(N) + " ";
    r.record(t + "a + b, a - b, s * a", Kind::Float, [](const Sample& s, Recorder& o) {
        const Matrix<N> a = mat<N>(s.f), b = mat<N>(s.g);
        o.put(a + b);
        o.put(a - b);
        o.put(s.s * a);
    });
    r.record(t + "a * b", Kind::Float, [](const Sample& s, Recorder& o) { o.put(mat<N>(s.f) * mat<N>(s.g)); });
    // Both operands are the same object here, unlike in a * b above.
    r.record(t + "a *= a", Kind::Float, [](const Sample& s, Recorder& o) {
        Matrix<N> a = mat<N>(s.f);
        a *= a;
        o.put(a);
    });
    r.record(t + "a * v", Kind::Float, [](const Sample& s, Recorder& o) { o.put(mat<N>(s.f) * vec<N>(s.g)); });
    r.record(t + "comparisons", Kind::Exact, [](const Sample& s, Recorder& o) {
        const Matrix<N> a = mat<N>(s.f), b = mat<N>(s.g);
        o.put(a == b);
        o.put(a < b);
        o.put(a >= b);
    });
}

void halves(Recorder& r) {
    r.record("half(float)", Kind::Half, [](const Sample& s, Recorder& o) {
        for (float x : s.f)
            o.put(half(x));
    });
    r.record("float(half)", Kind::Float, [](const Sample& s, Recorder& o) {
        half h;
        // setBits() puts the pattern in directly, so signalling NaNs and subnormals need no
        // conversion from float to get here.
        h.setBits(s.h[0]);
        o.put(static_cast<float>(h));
    });
    r.record("half arithmetic", Kind::Half, [](const Sample& s, Recorder& o) {
        half a, b;
        a.setBits(s.h[0]);
        b.setBits(s.h[1]);
        half x = a;
        o.put(x += b);
        x = a;
        o.put(x -= b);
        x = a;
        o.put(x *= b);
        x = a;
        o.put(x /= b);
        x = a;
        o.put(x += s.s);
        x = a;
        o.put(x *= s.s);
        o.put(-a);
        x = s.g[0];
        o.put(x);
    });
    r.record("half classification", Kind::Exact, [](const Sample& s, Recorder& o) {
        half a;
        a.setBits(s.h[0]);
        // Seven flags share one word, the shifts binding tighter than the |. A value reported as
        // finite, zero and negative gives 1 + 8 + 64 = 73.
        o.put(static_cast<std::uint32_t>(a.isFinite() | a.isNormalized() << 1 | a.isDenormalized() << 2 |
                                         a.isZero() << 3 | a.isNan() << 4 | a.isInfinity() << 5 |
                                         a.isNegative() << 6));
    });
}

void regions(Recorder& r) {
    r.record("BoundingRect(a, b), width, height, area", Kind::Float, [](const Sample& s, Recorder& o) {
        const BoundingRect rect(float2(s.f[0], s.f[1]), float2(s.g[0], s.g[1]));
        o.put(rect.minimum());
        o.put(rect.maximum());
        o.put(rect.width());
        o.put(rect.height());
        o.put(rect.area());
        o.put(rect == BoundingRect(float2(s.f[2], s.f[3]), float2(s.g[2], s.g[3])));
    });
    r.record("IntegerRect translate, isEmpty", Kind::Exact, [](const Sample& s, Recorder& o) {
        // The mask leaves widths 0 to 3, so that isEmpty() often meets a width of zero: 8 becomes
        // 0 and 7 stays 3. The height keeps its full range.
        IntegerRect rect(int2(s.i[0], s.i[1]), size2(s.u[0] & 3u, s.u[1]));
        rect.translate(int2(s.j[0], s.j[1]));
        o.put(rect.offset());
        o.put(rect.isEmpty());
    });
    r.record("isPowerOfTwo, nextPowerOfTwo", Kind::Exact, [](const Sample& s, Recorder& o) {
        o.put(isPowerOfTwo(s.u[2]));
        o.put(nextPowerOfTwo(s.u[2]));
    });
}

// The order of the calls is part of the result: builds are compared by position in the list, and
// the names at one position must match.
Results computeOps(const std::vector<Sample>& samples) {
    Recorder r(samples);
    floatVectors<2>(r);
    floatVectors<3>(r);
    floatVectors<4>(r);
    r.record("float3 cross", Kind::Float,
             [](const Sample& s, Recorder& o) { o.put(cross(vec<3>(s.f), vec<3>(s.g))); });
    // E and N are given explicitly, so nothing is deduced from the lambdas; as they capture
    // nothing, they convert to the function pointers.
    integerVectors<std::int32_t, 2>(
        r, "int", [](const Sample& s) { return static_cast<const std::int32_t*>(s.i); },
        [](const Sample& s) { return static_cast<const std::int32_t*>(s.j); });
    integerVectors<std::int32_t, 4>(
        r, "int", [](const Sample& s) { return static_cast<const std::int32_t*>(s.i); },
        [](const Sample& s) { return static_cast<const std::int32_t*>(s.j); });
    integerVectors<std::uint32_t, 3>(
        r, "size", [](const Sample& s) { return static_cast<const std::uint32_t*>(s.u); },
        [](const Sample& s) { return static_cast<const std::uint32_t*>(s.v); });
    matrices<2>(r);
    matrices<3>(r);
    matrices<4>(r);
    halves(r);
    regions(r);
    return r.take();
}

} // namespace
} // namespace hostflags
