// SPDX-License-Identifier: Apache-2.0
#pragma once

// The library's own fast paths into a LogStream: the calling thread's
// indentation entry, and the trace lines of FunctionLogger written as whole
// blocks instead of character by character. Both give the same text, state
// and indentation as the stream operators and the public accessors.

#include <tev_core/logging/LogStream.h>

#include <cstddef>
#include <streambuf>

namespace TEV {
namespace detail {

struct LogStreamAccess {
    // The calling thread's entry on inserter, null when it has none; never
    // creates one. Reads the map only when the thread's cache misses, so it
    // needs the stream's lock as getIndent() does.
    static int* findIndent(const Logging::LoggingInserter& inserter) noexcept;
    // The calling thread's entry, created at 0 when missing; may throw
    // std::bad_alloc.
    static int& indentEntry(Logging::LoggingInserter& inserter);

    // Writes length characters of text to dest exactly as that many calls of
    // inserter(dest, ch) would, with the prefix at each line start at
    // indentation indent, stopping at the first character that fails.
    // Returns how many were written.
    static std::size_t insert(Logging::LoggingInserter& inserter, std::streambuf& dest, const char* text,
                              std::size_t length, int indent);

    // Under the stream's lock: "Enter " or "Exit  ", the class, "::", the
    // function and "\n" to stream.ostr(), as its operators would write them,
    // with the calling thread's indentation raised by 2 after the entry line
    // and lowered by 2 before the exit line.
    static void traceEnter(Logging::LogStream& stream, const char* className, const char* functionName);
    static void traceExit(Logging::LogStream& stream, const char* className, const char* functionName);
};

} // namespace detail
} // namespace TEV
