// SPDX-License-Identifier: Apache-2.0
#include <tev_core/Version.h>

namespace TEV {

// The values of the headers the library was compiled with, which a host's
// headers may not match.
const char* versionString() noexcept { return TEV_CORE_VERSION_STRING; }

int versionNumber() noexcept { return TEV_CORE_VERSION; }

} // namespace TEV
