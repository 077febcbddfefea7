// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace TEV {
namespace detail {

// The value of an environment variable, null when it is unset, and always
// null in a process that runs with more privilege than the user who started
// it (setuid, setgid or raised capabilities): there the environment is the
// user's, not the program's, and names files the user could not write.
const char* environmentValue(const char* name) noexcept;

// Reads a decimal integer the way atoi does (leading white space, an optional
// sign, digits up to the first other character, 0 without digits), except that
// a value outside the range of int saturates instead of being undefined.
inline int parseDecimalInt(const char* text) noexcept {
    const int savedErrno = errno;
    const long value = std::strtol(text, nullptr, 10);
    errno = savedErrno;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

} // namespace detail
} // namespace TEV
