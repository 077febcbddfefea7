// SPDX-License-Identifier: Apache-2.0
// The inline operations built with x87 arithmetic beside SSE registers (flags in CMakeLists.txt).
#include "InlineOpsBody.h"

hostflags::Results hostflags::x87WithSseOps(const std::vector<Sample>& samples) { return computeOps(samples); }
