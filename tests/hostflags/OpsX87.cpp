// SPDX-License-Identifier: Apache-2.0
// The inline operations built with x87 arithmetic and no SSE at all (flags in CMakeLists.txt).
#include "InlineOpsBody.h"

hostflags::Results hostflags::x87Ops(const std::vector<Sample>& samples) { return computeOps(samples); }
