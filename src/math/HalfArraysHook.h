// SPDX-License-Identifier: Apache-2.0
#pragma once

// Never installed: the library's own tests and benchmarks force an
// implementation of the array conversions through this; hosts only ask which
// one is in use (HalfArrayImplementationInUse).

#include <tev_core/Export.h>
#include <tev_core/math/Half.h>

namespace TEV::detail {

// Makes every later array conversion in the process use impl. Returns false
// and changes nothing when this build or this processor lacks it. Exported,
// because the test programs link to the shared library, but no part of the
// documented interface.
TEV_API bool forceHalfArrayImplementation(HalfArrayImplementation impl) noexcept;

} // namespace TEV::detail
