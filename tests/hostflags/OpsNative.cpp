// SPDX-License-Identifier: Apache-2.0
// The inline operations at -O3 for the building machine's processor (see CMakeLists.txt).
#include "InlineOpsBody.h"

hostflags::Results hostflags::nativeOps(const std::vector<Sample>& samples) { return computeOps(samples); }
