// SPDX-License-Identifier: Apache-2.0
#include <tev_core/logging/ScopedLogging.h>

#include "logging/LogStreamImpl.h"
#include "logging/Registry.h"

namespace TEV {
namespace Logging {

// ---------------------------------------------------------------- LogStreamLocker

LogStreamLocker::LogStreamLocker(LogStream* lockedStream) : stream(lockedStream), mutex(&lockedStream->impl->mutex) {
    mutex->lock();
    locked = true;
}

// Runs at the end of each locker, nested ones on the same thread included, since the mutex counts
// its depth. The flush comes before the unlock, so that no other thread can write to the filter in
// between.
LogStreamLocker::~LogStreamLocker() {
    if (locked) {
        stream->impl->filter.flush();
        mutex->unlock();
    }
}

// ---------------------------------------------------------------- FunctionLogger

// After the registry's answer and outside its lock, so the stream lock is
// never taken while the registry's is held.
void FunctionLogger::writeTrace(const LogManager::LogIndex& index, const char* head, const char* className,
                                const char* functionName, int indentChange) {
    // The lookup comes first, then the lock that traceLine needs. The locker flushes the line when
    // it goes out of scope.
    LogStream& stream = detail::logChannelStream(index);
    LogStreamLocker lock(&stream);
    stream.impl->traceLine(head, className, functionName, indentChange);
}

FunctionLogger::FunctionLogger(const char* classText, const char* functionText, const LogManager::LogIndex& index)
    : level(0), hasLevel(false), entered(false), className(classText), functionName(functionText), logIndex(index) {
    if (detail::logChannelEnabled(logIndex)) {
        entered = true;
        // The 2 takes effect after the line: at indentation 4, "Enter " is written at 4 and what
        // follows at 6.
        writeTrace(logIndex, "Enter ", className, functionName, 2);
    }
}

FunctionLogger::FunctionLogger(const char* classText, const char* functionText, int messageLevel,
                               const LogManager::LogIndex& index)
    : level(messageLevel),
      hasLevel(true),
      entered(false),
      className(classText),
      functionName(functionText),
      logIndex(index) {
    if (detail::logChannelEnabled(level, logIndex)) {
        entered = true;
        writeTrace(logIndex, "Enter ", className, functionName, 2);
    }
}

void FunctionLogger::writeExit() {
    // hasLevel repeats the constructor's choice of query; without it, level is just a placeholder
    // 0.
    if (!(hasLevel ? detail::logChannelEnabled(level, logIndex) : detail::logChannelEnabled(logIndex))) return;
    // A negative change applies before the line, so 6 drops to 4 and the line aligns with its
    // "Enter ". The second space in "Exit  " keeps the class names in one column.
    writeTrace(logIndex, "Exit  ", className, functionName, -2);
}

} // namespace Logging
} // namespace TEV
