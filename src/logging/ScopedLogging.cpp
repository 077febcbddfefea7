// SPDX-License-Identifier: Apache-2.0
#include <tev_core/logging/ScopedLogging.h>

#include "logging/LogStreamAccess.h"
#include "logging/LogStreamImpl.h"
#include "logging/Registry.h"

namespace TEV {
namespace Logging {

// ---------------------------------------------------------------- LogStreamLocker

LogStreamLocker::LogStreamLocker(LogStream* lockedStream) : stream(lockedStream), mutex(&lockedStream->impl->mutex) {
    mutex->lock();
    locked = true;
    // A channel configured with _FLUSH=line on a stream opened before it.
    lockedStream->impl->applyRequestedLineMode();
}

LogStreamLocker::~LogStreamLocker() {
    if (locked) {
        stream->impl->filter.flush();
        mutex->unlock();
    }
}

// ---------------------------------------------------------------- FunctionLogger

namespace {

// After the registry's answer and outside its lock, so the stream lock is
// never taken while the registry's is held.
void writeEnter(const LogManager::LogIndex& index, const char* className, const char* functionName) {
    LogStream& stream = detail::logChannelStream(index);
    LogStreamLocker lock(&stream);
    detail::LogStreamAccess::traceEnter(stream, className, functionName);
}

} // namespace

FunctionLogger::FunctionLogger(const char* classText, const char* functionText, const LogManager::LogIndex& index)
    : level(0), hasLevel(false), entered(false), className(classText), functionName(functionText), logIndex(index) {
    if (detail::logChannelEnabled(logIndex)) {
        entered = true;
        writeEnter(logIndex, className, functionName);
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
        writeEnter(logIndex, className, functionName);
    }
}

void FunctionLogger::writeExit() {
    if (!(hasLevel ? detail::logChannelEnabled(level, logIndex) : detail::logChannelEnabled(logIndex))) return;
    LogStream& stream = detail::logChannelStream(logIndex);
    LogStreamLocker lock(&stream);
    detail::LogStreamAccess::traceExit(stream, className, functionName);
}

} // namespace Logging
} // namespace TEV
