// SPDX-License-Identifier: Apache-2.0
// The inline operations built for F16C, as x86-64-v3 hosts build them (flags in CMakeLists.txt).
#include "InlineOpsBody.h"

#if !defined(__F16C__)
#error "built with -mf16c, as hosts built for F16C are"
#endif

hostflags::Results hostflags::f16cOps(const std::vector<Sample>& samples) { return computeOps(samples); }
