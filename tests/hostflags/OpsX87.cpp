// The inline operations built with the flags this library names in CMake.
#include "InlineOpsBody.h"

hostflags::Results hostflags::x87Ops(const std::vector<Sample>& samples) { return computeOps(samples); }
