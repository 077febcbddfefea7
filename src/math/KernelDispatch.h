// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal: how every kernel family chooses its implementation; not
// installed, and never included by a file built with instruction-set flags.
//
// A family is a struct of kernel pointers with one table entry per
// implementation, at the index of the implementation's enumerator: the
// instruction set it needs and its kernels, null where this build lacks
// them. Entry 0 runs everywhere. At the first call the family takes the
// highest entry this build has and the processor runs, once per process.
// The tables are in KernelDispatch.cpp: a new implementation is one entry
// there (and its file, declared with tev_add_kernel_source), a new family one
// table and one case of the hook; a new instruction set is one line of
// runs() in platform/CpuFeatures.h.

#include "math/Float4KernelSet.h"
#include "math/HalfArrays.h"
#include "math/KernelHook.h"
#include "platform/CpuFeatures.h"

#include <atomic>
#include <cstddef>

namespace TEV::detail {

template <class Kernels>
struct KernelEntry {
    template <class Implementation>
    constexpr KernelEntry(Implementation impl, InstructionSet set, const Kernels* k) noexcept
        : implementation(static_cast<int>(impl)), needs(set), kernels(k) {}

    int implementation; // the enumerator, which checks the table's order
    InstructionSet needs;
    const Kernels* kernels;
};

template <class Kernels>
class KernelChoice {
public:
    template <std::size_t N>
    constexpr explicit KernelChoice(const KernelEntry<Kernels> (&table)[N]) noexcept : table_(table), size_(N) {}

    // The kernels in use. After the first call, one acquiring load.
    const Kernels& kernels() noexcept { return *entry().kernels; }

    // The enumerator of the implementation in use.
    int inUse() noexcept { return entry().implementation; }

    // See forceKernelImplementation.
    int force(int implementation) noexcept {
        if (implementation < 0 || static_cast<std::size_t>(implementation) >= size_) return -1;
        const KernelEntry<Kernels>& e = table_[implementation];
        if (e.kernels == nullptr || !runs(cpuFeatures(), e.needs)) return -1;
        const int before = inUse();
        chosen_.store(&e, std::memory_order_release);
        return before;
    }

private:
    const KernelEntry<Kernels>& entry() noexcept {
        const KernelEntry<Kernels>* e = chosen_.load(std::memory_order_acquire);
        return e != nullptr ? *e : choose();
    }

    // Threads racing at the first call all store the same choice; one that
    // finds a forced choice already there keeps it.
    const KernelEntry<Kernels>& choose() noexcept {
        const CpuFeatures& features = cpuFeatures();
        const KernelEntry<Kernels>* best = table_;
        for (std::size_t i = size_; i-- > 1;) {
            if (table_[i].kernels != nullptr && runs(features, table_[i].needs)) {
                best = table_ + i;
                break;
            }
        }
        const KernelEntry<Kernels>* expected = nullptr;
        if (!chosen_.compare_exchange_strong(expected, best, std::memory_order_acq_rel)) return *expected;
        return *best;
    }

    const KernelEntry<Kernels>* table_;
    std::size_t size_;
    // Null until the first call; constant-initialised, so loading the library
    // runs nothing.
    std::atomic<const KernelEntry<Kernels>*> chosen_{nullptr};
};

// The families, defined with their tables in KernelDispatch.cpp.
extern KernelChoice<Float4Kernels> float4Choice;
extern KernelChoice<HalfArrayKernels> halfArrayChoice;

} // namespace TEV::detail
