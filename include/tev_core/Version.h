// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// The version of the tev_core headers; configuring the library fails when it
/// disagrees with the project's version. The macros serve `#if` tests; versionString() and versionNumber()
/// report the library a program actually runs with, so that a host can detect
/// headers and library of different versions.

#include <tev_core/Export.h>

/// \addtogroup platform
/// @{

/// The major version of these headers.
#define TEV_CORE_VERSION_MAJOR 1
/// The minor version of these headers.
#define TEV_CORE_VERSION_MINOR 1
/// The patch version of these headers.
#define TEV_CORE_VERSION_PATCH 0
/// MAJOR * 10000 + MINOR * 100 + PATCH, for ordered `#if` tests; the build
/// refuses minor or patch numbers above 99, so the order holds.
#define TEV_CORE_VERSION 10100
/// "MAJOR.MINOR.PATCH" of these headers, a string literal.
#define TEV_CORE_VERSION_STRING "1.1.0"

/// @}

namespace TEV {

/// \addtogroup platform
/// @{

/// The library's version as "MAJOR.MINOR.PATCH", the TEV_CORE_VERSION_STRING
/// it was built with. Static text; never null.
TEV_API const char* versionString() noexcept;

/// The library's version as MAJOR * 10000 + MINOR * 100 + PATCH, the
/// TEV_CORE_VERSION it was built with.
TEV_API int versionNumber() noexcept;

/// @}

} // namespace TEV
