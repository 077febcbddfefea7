// SPDX-License-Identifier: Apache-2.0
// The inline operations built with contraction into fused multiply-adds (flags in CMakeLists.txt).
#include "InlineOpsBody.h"

hostflags::Results hostflags::contractedOps(const std::vector<Sample>& samples) { return computeOps(samples); }
