// SPDX-License-Identifier: Apache-2.0
// The process's standard output stream, for every platform.

#include "platform/System.h"

#include <ios>
#include <ostream>

// libstdc++ before GCC 13 gives every translation unit that includes
// <iostream> a static constructor. The library must have none, so it names the
// standard output object by its linkage name (on Windows the linker imports it
// from the C++ run-time DLL) and constructs the standard streams on first use
// through std::ios_base::Init instead.
#if defined(__GLIBCXX__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE < 13
#define TEV_STRINGIZE_(x) #x
#define TEV_STRINGIZE(x) TEV_STRINGIZE_(x)
#if defined(__ELF__)
// Default visibility: the object lives in the run time, not in this library.
extern std::ostream tevStandardOutput __asm__("_ZSt4cout") __attribute__((visibility("default")));
#else
// 32-bit Windows prefixes C names with '_'.
extern std::ostream tevStandardOutput __asm__(TEV_STRINGIZE(__USER_LABEL_PREFIX__) "_ZSt4cout");
#endif
#define TEV_STANDARD_OUTPUT tevStandardOutput
#else
#include <iostream>
#define TEV_STANDARD_OUTPUT std::cout
#endif

namespace TEV {
namespace detail {

std::ostream& standardOutput() {
    // Keeps the standard streams constructed, and flushes them at exit.
    static const std::ios_base::Init standardStreams;
    (void)standardStreams;
    return TEV_STANDARD_OUTPUT;
}

} // namespace detail
} // namespace TEV
