#include <tev_core/logging/ScopedLogging.h>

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

// Both run after the registry's answer and outside its lock, so the stream
// lock is never taken while the registry's is held.
void FunctionLogger::writeEnter() {
    LogStream& stream = LogManager::instance().getLogStream(logIndex);
    LogStreamLocker lock(&stream);
    stream.ostr() << "Enter " << className << "::" << functionName << '\n';
    stream.setIndent(stream.getIndent() + 2);
}

void FunctionLogger::writeExit() {
    LogStream& stream = LogManager::instance().getLogStream(logIndex);
    LogStreamLocker lock(&stream);
    stream.setIndent(stream.getIndent() - 2);
    stream.ostr() << "Exit  " << className << "::" << functionName << '\n';
}

} // namespace Logging
} // namespace TEV
