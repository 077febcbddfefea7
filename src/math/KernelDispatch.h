// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal: how a kernel family chooses its implementation; not installed,
// and never included by a file built with instruction-set flags.
//
// A family is a struct of kernel pointers and a table of rows in the order
// the family prefers them: the implementation's enumerator, its name, the
// instruction set it needs and its kernels (null where this build lacks
// them). The last row runs everywhere. At the first call the family takes the
// first row this build has and the processor runs, once per process. The
// enumerators are the ABI's numbering of the implementations and say nothing
// of their speed: a form added later may stand anywhere in the table.
//
// Each family keeps its table, its KernelChoice and its forceIn<family>
// (math/KernelHook.h) in its own source file; a new instruction set is one
// row there (and one case of runs() in platform/CpuFeatures.h if its
// features are new).

#include "platform/CpuFeatures.h"

#include <atomic>
#include <cstddef>

namespace TEV::detail {

template <class Kernels>
struct KernelRow {
    template <class Implementation>
    constexpr KernelRow(Implementation impl, const char* rowName, InstructionSet set, const Kernels* k) noexcept
        : implementation(static_cast<int>(impl)), name(rowName), needs(set), kernels(k) {}

    int implementation; // the enumerator, as an integer
    const char* name;
    InstructionSet needs;
    const Kernels* kernels;
};

// The first of the n rows that this build has and a processor with features
// f runs; the last row when no other qualifies, which must run everywhere.
template <class Kernels>
const KernelRow<Kernels>* preferredRow(const KernelRow<Kernels>* rows, std::size_t n, const CpuFeatures& f) noexcept {
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (rows[i].kernels != nullptr && runs(f, rows[i].needs)) return rows + i;
    }
    return rows + n - 1;
}

// Whether a table can serve: every enumerator in one row only, and the last
// row needing nothing. That its kernels exist on every target the table
// says by naming them without a condition (an address compared with null
// is no constant expression to g++ under the undefined-behaviour sanitizer).
template <class Kernels, std::size_t N>
constexpr bool wellFormed(const KernelRow<Kernels> (&rows)[N]) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (rows[i].implementation == rows[j].implementation) return false;
        }
    }
    return rows[N - 1].needs == InstructionSet::Baseline;
}

template <class Kernels>
class KernelChoice {
public:
    using Row = KernelRow<Kernels>;

    template <std::size_t N>
    constexpr explicit KernelChoice(const Row (&rows)[N]) noexcept : rows_(rows), size_(N) {}

    // The kernels in use. After the first call, one acquiring load.
    const Kernels& kernels() noexcept { return *row().kernels; }

    // The enumerator of the implementation in use.
    int inUse() noexcept { return row().implementation; }

    // The name in implementation's row, whether or not this build has it;
    // null when the table has no such row.
    const char* name(int implementation) const noexcept {
        const Row* r = find(implementation);
        return r != nullptr ? r->name : nullptr;
    }

    // See forceKernelImplementation.
    int force(int implementation) noexcept {
        const Row* r = find(implementation);
        if (r == nullptr || r->kernels == nullptr || !runs(cpuFeatures(), r->needs)) return -1;
        const int before = inUse();
        chosen_.store(r, std::memory_order_release);
        return before;
    }

private:
    const Row* find(int implementation) const noexcept {
        for (std::size_t i = 0; i < size_; ++i) {
            if (rows_[i].implementation == implementation) return rows_ + i;
        }
        return nullptr;
    }

    const Row& row() noexcept {
        const Row* r = chosen_.load(std::memory_order_acquire);
        return r != nullptr ? *r : choose();
    }

    // Threads racing at the first call all store the same choice; one that
    // finds a forced choice already there keeps it.
    const Row& choose() noexcept {
        const Row* best = preferredRow(rows_, size_, cpuFeatures());
        const Row* expected = nullptr;
        if (!chosen_.compare_exchange_strong(expected, best, std::memory_order_acq_rel)) return *expected;
        return *best;
    }

    const Row* rows_;
    std::size_t size_;
    // Null until the first call; constant-initialised, so loading the library
    // runs nothing.
    std::atomic<const Row*> chosen_{nullptr};
};

// The kernels of the rows that only some processors' builds have.
#if defined(__x86_64__) || defined(__i386__)
#define TEV_X86_KERNELS(kernels) (&(kernels))
#else
#define TEV_X86_KERNELS(kernels) nullptr
#endif
#if defined(__aarch64__)
#define TEV_AARCH64_KERNELS(kernels) (&(kernels))
#else
#define TEV_AARCH64_KERNELS(kernels) nullptr
#endif

} // namespace TEV::detail
