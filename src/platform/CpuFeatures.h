// SPDX-License-Identifier: Apache-2.0
#pragma once

// Processor features, for the library's run-time choice of kernels. Never
// installed. On x86 they come from CPUID and, for the 256-bit and 512-bit
// registers, from XGETBV: a feature counts only when the operating system
// saves the state it needs. On AArch64 the Advanced SIMD instructions are
// part of the architecture. Elsewhere every feature reads false.

namespace TEV::detail {

struct CpuFeatures {
    bool sse2 = false; // CPUID 1, EDX bit 26
    bool avx = false;  // CPUID 1, ECX bit 28, with OSXSAVE and XMM+YMM state enabled
    bool f16c = false; // CPUID 1, ECX bit 29, usable only with avx
    bool avx2 = false; // CPUID 7.0, EBX bit 5, usable only with avx
    // CPUID 7.0, EBX bits 16, 17, 30 and 31, usable only with avx and the
    // opmask and ZMM state enabled too.
    bool avx512f = false;
    bool avx512dq = false;
    bool avx512bw = false;
    bool avx512vl = false;
    bool neon = false; // every AArch64 processor
};

// Read once, at the first call, and cached; safe to call from any thread.
const CpuFeatures& cpuFeatures() noexcept;

// Reads the features afresh from the processor on every call.
CpuFeatures readCpuFeatures() noexcept;

// The instruction sets that kernel files are built for, with the flags their
// CMake declaration gives them.
enum class InstructionSet : unsigned char { Baseline, SSE2, AVX, AVX2F16C, NEON, AVX512F16C };

// Whether a processor with these features, under this system, runs code
// built for set. The one place that says which features each set needs.
constexpr bool runs(const CpuFeatures& f, InstructionSet set) noexcept {
    switch (set) {
    case InstructionSet::Baseline: return true;
    case InstructionSet::SSE2: return f.sse2;
    case InstructionSet::AVX: return f.avx;
    case InstructionSet::AVX2F16C: return f.avx2 && f.f16c;
    case InstructionSet::NEON: return f.neon;
    case InstructionSet::AVX512F16C: return f.avx512f && f.avx512dq && f.avx512bw && f.avx512vl && f.avx2 && f.f16c;
    }
    return false;
}

} // namespace TEV::detail
