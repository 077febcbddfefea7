#pragma once

// Scoped logging: holding a stream's lock across a burst of writes, and
// tracing a function's entry and exit.
//
// The order for a burst of output, which FunctionLogger follows:
//   if (LogManager::instance().isEnabled(index)) {           // or (level, index)
//       LogStream& s = LogManager::instance().getLogStream(index);
//       LogStreamLocker lock(&s);
//       s.ostr() << ...;
//   }                                                       // flushed, unlocked
// The registry is queried before the stream's lock is taken, never while
// holding the registry's lock.

#include <tev_core/Export.h>
#include <tev_core/logging/LogManager.h>
#include <tev_core/logging/LogStream.h>

namespace TEV {
namespace Logging {

// Holds a stream's recursive lock for its whole life: a thread may nest
// lockers on one stream; other threads wait until the outermost one goes.
class LogStreamLocker {
public:
    // Waits for the lock. stream must not be null.
    TEV_API explicit LogStreamLocker(LogStream* lockedStream);
    LogStreamLocker(const LogStreamLocker&) = delete;
    LogStreamLocker& operator=(const LogStreamLocker&) = delete;
    // Flushes ostr(), then releases the lock.
    TEV_API ~LogStreamLocker();

private:
    LogStream* stream;
    detail::LogStreamMutex* mutex;
    bool locked;
};

// Writes "Enter Class::function" at construction and "Exit  Class::function"
// at destruction, also when an exception unwinds the function, and indents
// what the thread writes to the stream in between by two more spaces. On a
// disabled channel it writes nothing and changes no indentation. Both texts
// are stored as pointers and must outlive the logger; neither may be null.
//
// The construction makes one call into the library, which queries the channel
// and writes the entry. The destruction asks the registry again only when the
// construction found the channel enabled: the answer for a disabled channel
// cannot change, so it costs one test of a member.
class FunctionLogger {
public:
    TEV_API FunctionLogger(const char* classText, const char* functionText, const LogManager::LogIndex& index);
    // Traces only when the channel is enabled for messageLevel.
    TEV_API FunctionLogger(const char* classText, const char* functionText, int messageLevel,
                           const LogManager::LogIndex& index);
    FunctionLogger(const FunctionLogger&) = delete;
    FunctionLogger& operator=(const FunctionLogger&) = delete;
    // The same question as at construction; a channel's answer never changes
    // while the registry lives, so the two lines come in pairs.
    ~FunctionLogger() {
        if (entered)
            writeExit();
    }

private:
    // Out of line, and exported because the inline destructor calls it.
    TEV_API void writeExit();

    int level;
    bool hasLevel;
    bool entered; // the construction found the channel enabled
    const char* className;
    const char* functionName;
    LogManager::LogIndex logIndex;
};

} // namespace Logging
} // namespace TEV
