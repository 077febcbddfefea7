// SPDX-License-Identifier: Apache-2.0
// The inline operations built with the library's own flags: the reference (flags in CMakeLists.txt).
#include "InlineOpsBody.h"

hostflags::Results hostflags::referenceOps(const std::vector<Sample>& samples) { return computeOps(samples); }
