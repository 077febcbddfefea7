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

#include <boost/thread/recursive_mutex.hpp>

namespace TEV {
namespace Logging {

// Holds a stream's recursive lock for its whole life: a thread may nest
// lockers on one stream; other threads wait until the outermost one goes.
class TEV_API LogStreamLocker {
public:
    // Waits for the lock. stream must not be null.
    explicit LogStreamLocker(LogStream* stream);
    LogStreamLocker(const LogStreamLocker&) = delete;
    LogStreamLocker& operator=(const LogStreamLocker&) = delete;
    // Flushes ostr(), then releases the lock.
    ~LogStreamLocker();

private:
    LogStream* stream;
    boost::recursive_mutex* mutex;
    bool locked;
};

// Writes "Enter Class::function" at construction and "Exit  Class::function"
// at destruction, also when an exception unwinds the function, and indents
// what the thread writes to the stream in between by two more spaces. On a
// disabled channel it writes nothing and changes no indentation. Both texts
// are stored as pointers and must outlive the logger; neither may be null.
class TEV_API FunctionLogger {
public:
    FunctionLogger(const char* className, const char* functionName, const LogManager::LogIndex& index)
        : level(0), hasLevel(false), className(className), functionName(functionName), logIndex(index) {
        if (LogManager::instance().isEnabled(logIndex))
            writeEnter();
    }
    // Traces only when the channel is enabled for level.
    FunctionLogger(const char* className, const char* functionName, int level,
                   const LogManager::LogIndex& index)
        : level(level), hasLevel(true), className(className), functionName(functionName), logIndex(index) {
        if (LogManager::instance().isEnabled(level, logIndex))
            writeEnter();
    }
    FunctionLogger(const FunctionLogger&) = delete;
    FunctionLogger& operator=(const FunctionLogger&) = delete;
    // The same question as at construction; a channel's answer never changes
    // while the registry lives, so the two lines come in pairs.
    ~FunctionLogger() {
        LogManager& registry = LogManager::instance();
        if (hasLevel ? registry.isEnabled(level, logIndex) : registry.isEnabled(logIndex))
            writeExit();
    }

private:
    // Inline above, so that a disabled channel costs its two queries and no
    // more; the writing happens out of line.
    void writeEnter();
    void writeExit();

    int level;
    bool hasLevel;
    const char* className;
    const char* functionName;
    LogManager::LogIndex logIndex;
};

} // namespace Logging
} // namespace TEV
