// SPDX-License-Identifier: Apache-2.0
#include <tev_core/platform/HostHooks.h>

#include <cstdlib>

namespace TEV {

namespace {

// Both are constant data: the loader fills them in, no code of the library
// runs for them. The volatile read keeps the marker text in the binary.
KOBGetAddressProc addressProc = nullptr;
const char* volatile auditMarker = "<NorvaIP#0000447>";

} // namespace

void SetKOBGetAddressProc(KOBGetAddressProc proc) noexcept { addressProc = proc; }

KOBGetAddressProc GetKOBGetAddressProc() noexcept { return addressProc; }

void TEV_Audit_NOP_DO_NOT_CALL() {
    if (auditMarker == nullptr) std::exit(-1);
}

} // namespace TEV
