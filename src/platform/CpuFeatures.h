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

// The words x86 processors report those features in, zero where there is
// nothing to read: CPUID leaf 1 ECX and EDX, leaf 7 subleaf 0 EBX, and XCR0
// (XGETBV 0, which exists only where leaf 1 ECX has OSXSAVE, bit 27).
struct X86FeatureWords {
    unsigned int leaf1Ecx = 0;
    unsigned int leaf1Edx = 0;
    unsigned int leaf7Ebx = 0;
    unsigned int xcr0 = 0;
};

// The features those words give; a pure function, so that its decoding can
// be tested on any processor.
constexpr CpuFeatures decodeX86Features(const X86FeatureWords& w) noexcept {
    const auto bit = [](unsigned int word, unsigned int n) { return ((word >> n) & 1u) != 0; };
    CpuFeatures f;
    f.sse2 = bit(w.leaf1Edx, 26);
    // XCR0 bits 1 and 2: the XMM and YMM state; bits 5 to 7: the opmask
    // registers and the upper halves of zmm0-15 and of zmm16-31.
    const bool osxsave = bit(w.leaf1Ecx, 27);
    const bool ymmSaved = osxsave && (w.xcr0 & 0x6u) == 0x6u;
    const bool zmmSaved = ymmSaved && (w.xcr0 & 0xE0u) == 0xE0u;
    f.avx = ymmSaved && bit(w.leaf1Ecx, 28);
    f.f16c = f.avx && bit(w.leaf1Ecx, 29);
    f.avx2 = f.avx && bit(w.leaf7Ebx, 5);
    f.avx512f = f.avx && zmmSaved && bit(w.leaf7Ebx, 16);
    f.avx512dq = f.avx && zmmSaved && bit(w.leaf7Ebx, 17);
    f.avx512bw = f.avx && zmmSaved && bit(w.leaf7Ebx, 30);
    f.avx512vl = f.avx && zmmSaved && bit(w.leaf7Ebx, 31);
    return f;
}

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
