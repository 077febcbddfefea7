// SPDX-License-Identifier: Apache-2.0
#pragma once

// Processor features, for the library's run-time choice of kernels. Never
// installed. On x86 they come from CPUID and, for the 256-bit registers, from
// XGETBV: a feature counts only when the operating system saves the state it
// needs. Elsewhere every x86 feature reads false.

namespace TEV::detail {

struct CpuFeatures {
    bool sse = false;  // CPUID 1, EDX bit 25
    bool sse2 = false; // CPUID 1, EDX bit 26
    bool avx = false;  // CPUID 1, ECX bit 28, with OSXSAVE and XMM+YMM state enabled
    bool f16c = false; // CPUID 1, ECX bit 29, usable only with avx
    bool fma = false;  // CPUID 1, ECX bit 12, usable only with avx
    bool avx2 = false; // CPUID 7.0, EBX bit 5, usable only with avx
};

// Read once, at the first call, and cached; safe to call from any thread.
const CpuFeatures& cpuFeatures() noexcept;

// Reads the features afresh from the processor on every call.
CpuFeatures readCpuFeatures() noexcept;

} // namespace TEV::detail
