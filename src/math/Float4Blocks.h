// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the x86 float4 kernel files; not installed. What the 128-bit
// and the 256-bit implementations share: the order of operations on a block
// of four registers and the loops over the blocks. A file supplies its lanes
// (the register type and its instructions) as a type of its own unnamed
// namespace, and every template here takes it, so every instantiation is
// local to that file: no copy built for AVX can become the one an SSE2 file
// calls. The weak-symbol test holds that (in builds that do not inline).
//
// A block is four registers of L::kPerRegister consecutive elements each,
// one element per 128-bit half. The factors of a block (one per element)
// come in one register, the factors of register k in lane k of each half,
// so that L::broadcast<k> gives them.

#include "math/Float4KernelSet.h"
#include "math/KernelThreshold.h"

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace TEV::detail::float4blocks {

template <class L>
constexpr std::ptrdiff_t kBlock = 4 * L::kPerRegister;

template <class L>
struct Block {
    typename L::V v0, v1, v2, v3;
};

template <class L>
inline Block<L> loadBlock(const Float4Data* b) {
    constexpr std::ptrdiff_t n = L::kPerRegister;
    return {L::load(b), L::load(b + n), L::load(b + 2 * n), L::load(b + 3 * n)};
}

// On large arrays the kernels run at the speed of memory only if loads are
// requested well before they are needed; the hardware prefetcher alone lets
// the core stall. Four elements are one cache line, asked for
// L::kPrefetchDistance bytes ahead: a hint, which never faults even past the
// end of the range, with the address formed as an integer because past the
// array it is no valid pointer arithmetic.
template <class L>
inline void prefetchLine(const Float4Data* line) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(line) + L::kPrefetchDistance),
                 _MM_HINT_T0);
}

template <class L>
inline void prefetchBlock(const Float4Data* b) {
    for (std::ptrdiff_t line = 0; line < L::kPerRegister; ++line)
        prefetchLine<L>(b + 4 * line);
}

// The 4 x 4 transpose within each half: afterwards a holds component 0 of
// the four elements that were in that half of a, b, c and d, b component 1,
// and so on.
template <class L, class V = typename L::V>
inline void transpose(V& a, V& b, V& c, V& d) {
    const V ab0 = L::interleaveLow(a, b), cd0 = L::interleaveLow(c, d);
    const V ab1 = L::interleaveHigh(a, b), cd1 = L::interleaveHigh(c, d);
    a = L::lowPairs(ab0, cd0);
    b = L::highPairs(ab0, cd0);
    c = L::lowPairs(ab1, cd1);
    d = L::highPairs(ab1, cd1);
}

// Squared lengths of the elements of a block: with q = v * v,
// (q1 + q3) + (q0 + q2).
template <class L, class V = typename L::V>
inline V squaredLengths(const Block<L>& b) {
    V q0 = L::mul(b.v0, b.v0), q1 = L::mul(b.v1, b.v1);
    V q2 = L::mul(b.v2, b.v2), q3 = L::mul(b.v3, b.v3);
    transpose<L>(q0, q1, q2, q3);
    return L::add(L::add(q1, q3), L::add(q0, q2));
}

// The w components of a block.
template <class L>
inline typename L::V wOf(const Block<L>& b) {
    return L::highPairs(L::interleaveHigh(b.v0, b.v1), L::interleaveHigh(b.v2, b.v3));
}

// 1 / sqrt(s) where s >= threshold, else 0. Lanes that fail the test take the
// root of the threshold instead (max gives its second operand for a NaN), so
// no division by zero is raised for them and the root starts without waiting
// for the test.
template <class L, class V = typename L::V>
inline V normalizingScales(V s) {
    const V threshold = L::set1(kKernelThreshold);
    const V keep = L::atLeast(s, threshold);
    const V root = L::sqrt(L::max(s, threshold));
    return L::bitAnd(keep, L::div(L::set1(1.0f), root));
}

// The reciprocals of w and the lanes that pass the test. Lanes that fail
// divide by the threshold instead, so no division by zero is raised for them.
template <class L>
struct Reciprocals {
    typename L::V r, keep;
};

template <class L, class V = typename L::V>
inline Reciprocals<L> homogenizingReciprocals(V w) {
    const V threshold = L::set1(kKernelThreshold);
    V keep = L::above(w, threshold);
    // Hidden from the optimiser: seeing a compare-driven select of v * r and v,
    // clang rewrites it as v * (keep ? r : 1), which quiets signalling NaNs
    // (and flushes subnormals under DAZ) in the elements that must not change.
    __asm__("" : "+x"(keep));
    return {L::div(L::set1(1.0f), L::max(w, threshold)), keep};
}

// v * r where keep is set, v itself elsewhere, bit for bit, signalling NaNs
// included: a bitwise choice (g++ turns a blend intrinsic into a branch per
// lane).
template <class L, class V = typename L::V>
inline V homogenized(V v, V r, V keep) {
    return L::bitOr(L::bitAnd(keep, L::mul(v, r)), L::bitAndNot(keep, v));
}

// The end of the whole blocks of n elements that start at first; in unsigned
// arithmetic, a mask rather than a signed division (last never precedes
// first). Takes L, as everything here does, only to stay local to the file.
template <class L, std::ptrdiff_t n = kBlock<L>>
inline Float4Data* blocksEnd(Float4Data* first, const Float4Data* last) {
    const auto count = static_cast<std::size_t>(last - first);
    return first + static_cast<std::ptrdiff_t>(count - count % n);
}

// Runs the whole blocks from first software-pipelined: the factors of the
// next block (a square root and a division, or a division, both long) are
// started before the current block is finished, so that they overlap its
// work instead of waiting for the out-of-order window to reach them. Blocks
// are disjoint, so reading the next block before writing this one changes
// nothing. Returns the end of the blocks.
template <class L, class FactorsOf, class Apply>
inline Float4Data* pipelinedBlocks(Float4Data* first, const Float4Data* last, FactorsOf factorsOf, Apply apply) {
    Float4Data* const end = blocksEnd<L>(first, last);
    Float4Data* p = first;
    if (p == end) return end;
    auto factors = factorsOf(loadBlock<L>(p));
    for (; end - p > kBlock<L>; p += kBlock<L>) {
        prefetchBlock<L>(p);
        const auto next = factorsOf(loadBlock<L>(p + kBlock<L>));
        apply(p, factors);
        factors = next;
    }
    apply(p, factors);
    return end;
}

// The kernels over the whole blocks from first, each returning the end of
// the blocks; the files handle what remains.

template <class L>
inline Float4Data* normalizeBlocks(Float4Data* first, const Float4Data* last) {
    constexpr std::ptrdiff_t n = L::kPerRegister;
    const auto scalesOf = [](const Block<L>& b) { return normalizingScales<L>(squaredLengths<L>(b)); };
    const auto scaleBlock = [](Float4Data* b, typename L::V scale) {
        L::store(b, L::mul(L::load(b), L::template broadcast<0>(scale)));
        L::store(b + n, L::mul(L::load(b + n), L::template broadcast<1>(scale)));
        L::store(b + 2 * n, L::mul(L::load(b + 2 * n), L::template broadcast<2>(scale)));
        L::store(b + 3 * n, L::mul(L::load(b + 3 * n), L::template broadcast<3>(scale)));
    };
    return pipelinedBlocks<L>(first, last, scalesOf, scaleBlock);
}

template <class L>
inline Float4Data* normalizeFastBlocks(Float4Data* first, const Float4Data* last) {
    constexpr std::ptrdiff_t n = L::kPerRegister;
    Float4Data* const end = blocksEnd<L>(first, last);
    for (Float4Data* p = first; p != end; p += kBlock<L>) {
        prefetchBlock<L>(p);
        const Block<L> b = loadBlock<L>(p);
        const typename L::V r = L::rsqrt(squaredLengths<L>(b));
        L::store(p, L::mul(b.v0, L::template broadcast<0>(r)));
        L::store(p + n, L::mul(b.v1, L::template broadcast<1>(r)));
        L::store(p + 2 * n, L::mul(b.v2, L::template broadcast<2>(r)));
        L::store(p + 3 * n, L::mul(b.v3, L::template broadcast<3>(r)));
    }
    return end;
}

template <class L>
inline Float4Data* homogenizeBlocks(Float4Data* first, const Float4Data* last) {
    constexpr std::ptrdiff_t n = L::kPerRegister;
    const auto reciprocalsOf = [](const Block<L>& b) { return homogenizingReciprocals<L>(wOf<L>(b)); };
    const auto homogenizeBlock = [](Float4Data* b, const Reciprocals<L>& f) {
        L::store(b, homogenized<L>(L::load(b), L::template broadcast<0>(f.r), L::template broadcast<0>(f.keep)));
        L::store(b + n,
                 homogenized<L>(L::load(b + n), L::template broadcast<1>(f.r), L::template broadcast<1>(f.keep)));
        L::store(b + 2 * n,
                 homogenized<L>(L::load(b + 2 * n), L::template broadcast<2>(f.r), L::template broadcast<2>(f.keep)));
        L::store(b + 3 * n,
                 homogenized<L>(L::load(b + 3 * n), L::template broadcast<3>(f.r), L::template broadcast<3>(f.keep)));
    };
    return pipelinedBlocks<L>(first, last, reciprocalsOf, homogenizeBlock);
}

} // namespace TEV::detail::float4blocks
