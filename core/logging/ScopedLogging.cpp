#include "core/logging/ScopedLogging.h"

namespace TEV {
namespace Logging {

// ---------------------------------------------------------------- LogStreamLocker

LogStreamLocker::LogStreamLocker(LogStream* stream) : stream(stream), mutex(&stream->mutex), locked(false) {
    mutex->lock();
    locked = true;
}

LogStreamLocker::~LogStreamLocker() {
    if (locked) {
        stream->ostr().flush();
        mutex->unlock();
    }
}

// ---------------------------------------------------------------- FunctionLogger

FunctionLogger::FunctionLogger(const char* className, const char* functionName,
                               const LogManager::LogIndex& index)
    : level(0), hasLevel(false), className(className), functionName(functionName), logIndex(index) {
    if (!enabled())
        return;
    LogStream& stream = LogManager::instance().getLogStream(logIndex);
    LogStreamLocker lock(&stream);
    stream.ostr() << "Enter " << className << "::" << functionName << '\n';
    stream.setIndent(stream.getIndent() + 2);
}

FunctionLogger::FunctionLogger(const char* className, const char* functionName, int level,
                               const LogManager::LogIndex& index)
    : level(level), hasLevel(true), className(className), functionName(functionName), logIndex(index) {
    if (!enabled())
        return;
    LogStream& stream = LogManager::instance().getLogStream(logIndex);
    LogStreamLocker lock(&stream);
    stream.ostr() << "Enter " << className << "::" << functionName << '\n';
    stream.setIndent(stream.getIndent() + 2);
}

FunctionLogger::~FunctionLogger() {
    // The same question as at construction; a channel's answer never changes
    // while the registry lives, so the two lines come in pairs.
    if (!enabled())
        return;
    LogStream& stream = LogManager::instance().getLogStream(logIndex);
    LogStreamLocker lock(&stream);
    stream.setIndent(stream.getIndent() - 2);
    stream.ostr() << "Exit  " << className << "::" << functionName << '\n';
}

bool FunctionLogger::enabled() const {
    LogManager& registry = LogManager::instance();
    return hasLevel ? registry.isEnabled(level, logIndex) : registry.isEnabled(logIndex);
}

} // namespace Logging
} // namespace TEV
