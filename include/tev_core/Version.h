#pragma once

/// \file
/// The version of the tev_core headers, generated from the build's project
/// version. The macros serve `#if` tests; versionString() and versionNumber()
/// report the library a program actually runs with, so that a host can detect
/// headers and library of different versions.

#include <tev_core/Export.h>

/// The major version of these headers.
#define TEV_CORE_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
/// The minor version of these headers.
#define TEV_CORE_VERSION_MINOR @PROJECT_VERSION_MINOR@
/// The patch version of these headers.
#define TEV_CORE_VERSION_PATCH @PROJECT_VERSION_PATCH@
/// MAJOR * 10000 + MINOR * 100 + PATCH, for ordered `#if` tests; the build
/// refuses minor or patch numbers above 99, so the order holds.
#define TEV_CORE_VERSION @TEV_CORE_VERSION_NUMBER@
/// "MAJOR.MINOR.PATCH" of these headers, a string literal.
#define TEV_CORE_VERSION_STRING "@PROJECT_VERSION_MAJOR@.@PROJECT_VERSION_MINOR@.@PROJECT_VERSION_PATCH@"

namespace TEV {

/// The library's version as "MAJOR.MINOR.PATCH", the TEV_CORE_VERSION_STRING
/// it was built with. Static text; never null.
TEV_API const char* versionString() noexcept;

/// The library's version as MAJOR * 10000 + MINOR * 100 + PATCH, the
/// TEV_CORE_VERSION it was built with.
TEV_API int versionNumber() noexcept;

} // namespace TEV
