// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// The host hooks: a process-wide slot for the framework's address procedure,
/// and the audit function.

#include <tev_core/Export.h>

namespace TEV {

/// \addtogroup platform
/// @{

/// A resolver that a host offers to the modules of the framework. What the
/// three texts and the result mean is settled between them; the library only
/// stores the pointer.
using KOBGetAddressProc = void* (*)(const char*, const char*, const char*);

/// Stores proc, replacing any earlier value; null empties the slot. The slot
/// has no lock: a host stores the procedure before other threads fetch it.
TEV_API void SetKOBGetAddressProc(KOBGetAddressProc proc) noexcept;
/// The stored procedure, or null. Never calls it.
TEV_API KOBGetAddressProc GetKOBGetAddressProc() noexcept;

/// Does nothing in a loaded library; it exists to keep the audit marker in the
/// binary. Not meant to be called.
TEV_API void TEV_Audit_NOP_DO_NOT_CALL();

/// @}

} // namespace TEV
