// SPDX-License-Identifier: Apache-2.0
// The inline operations built for F16C, where the half conversions take the instructions (flags in CMakeLists.txt).
#include "InlineOpsBody.h"

#if !defined(__F16C__)
#error "built with -mf16c, for the F16C form of the half conversions"
#endif

hostflags::Results hostflags::f16cOps(const std::vector<Sample>& samples) { return computeOps(samples); }
