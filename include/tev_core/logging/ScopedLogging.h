// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// Scoped logging: holding a stream's lock across a burst of writes, and
/// tracing a function's entry and exit.
///
/// The order for a burst of output, which FunctionLogger follows:
/// \code
///   if (LogManager::instance().isEnabled(index)) {           // or (level, index)
///       LogStream& s = LogManager::instance().getLogStream(index);
///       LogStreamLocker lock(&s);
///       s.ostr() << ...;
///   }                                                       // flushed, unlocked
/// \endcode
/// The registry is queried before the stream's lock is taken, never while
/// holding the registry's lock.

#include <tev_core/Export.h>
#include <tev_core/logging/LogManager.h>
#include <tev_core/logging/LogStream.h>

namespace TEV {
namespace Logging {

/// \addtogroup logging
/// @{

/// Holds a stream's recursive lock for its whole life: a thread may nest
/// lockers on one stream; other threads wait until the outermost one goes.
/// It cannot let go early. A thread holding the lock may query the registry.
class LogStreamLocker {
public:
    /// Waits for the lock. The stream must not be null; that is not checked.
    TEV_API explicit LogStreamLocker(LogStream* lockedStream);
    /// Not copyable: a copy would release the lock twice.
    LogStreamLocker(const LogStreamLocker&) = delete;
    /// Not assignable, like the copy.
    LogStreamLocker& operator=(const LogStreamLocker&) = delete;
    /// Flushes ostr(), which does not flush the file (see LogStream::ostr()),
    /// then releases the lock.
    TEV_API ~LogStreamLocker();

private:
    // The layout of 1.0, kept for the ABI: a locker always holds its lock,
    // so locked is true from the end of the construction on.
    LogStream* stream;
    detail::LogStreamMutex* mutex;
    bool locked = false;
};

/// Writes "Enter Class::function" at construction and "Exit  Class::function"
/// at destruction, also when an exception unwinds the function, and indents
/// what the thread writes to the stream in between by two more spaces. On a
/// disabled channel it writes nothing and changes no indentation. Both texts
/// are stored as pointers, unchecked: they must outlive the logger, and
/// neither may be null.
///
/// The indentation belongs to the calling thread: a logger destroyed on
/// another thread lowers that thread's. Loggers on channels that share a
/// stream share its indentation. No lock is held between the two lines. A
/// channel number too large for the registry's table throws from the
/// construction, as the registry's queries do.
//
// The construction makes one call into the library, which queries the channel
// and writes the entry. The destruction asks the registry again only when the
// construction found the channel enabled: the answer for a disabled channel
// cannot change, so it costs one test of a member. Each line passes the
// stream's inserter as one block, not character by character, whenever the
// stream operators would pass its characters through unchanged; the text,
// the stream's state and the indentation are the same either way.
class FunctionLogger {
public:
    /// Traces when the channel has a destination, whatever its level.
    TEV_API FunctionLogger(const char* classText, const char* functionText, const LogManager::LogIndex& index);
    /// Traces only when the channel is enabled for messageLevel.
    TEV_API FunctionLogger(const char* classText, const char* functionText, int messageLevel,
                           const LogManager::LogIndex& index);
    /// Not copyable: a copy would write a second exit line.
    FunctionLogger(const FunctionLogger&) = delete;
    /// Not assignable, like the copy.
    FunctionLogger& operator=(const FunctionLogger&) = delete;
    /// Writes the exit line when the construction wrote the entry line and the
    /// same question still finds the channel enabled; a channel's answer never
    /// changes while the registry lives, so the two lines come in pairs. After
    /// the registry's shutdown the exit line is dropped with the rest.
    ~FunctionLogger() {
        if (entered) writeExit();
    }

private:
    // Out of line, and exported because the inline destructor calls it.
    TEV_API void writeExit();
    // One line, under the stream's lock.
    static void writeTrace(const LogManager::LogIndex& index, const char* head, const char* className,
                           const char* functionName, int indentChange);

    int level;
    bool hasLevel;
    bool entered; // the construction found the channel enabled
    const char* className;
    const char* functionName;
    LogManager::LogIndex logIndex;
};

/// @}

} // namespace Logging
} // namespace TEV
