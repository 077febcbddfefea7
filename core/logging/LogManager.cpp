#include <tev_core/logging/LogManager.h>

#include "tev_core/platform/internal/Environment.h"

#include <boost/thread/lock_guard.hpp>

#include <climits>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace TEV {
namespace Logging {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

// The registry lives in static storage that is never released, and is built
// there on first use: loading the library constructs nothing, and a query
// that arrives after the exit list has run (a static object of another module
// logging from its destructor) still finds a valid, shut-down registry.
alignas(LogManager) unsigned char registryStorage[sizeof(LogManager)];

const char* variable(const std::string& name, const char* suffix) {
    return std::getenv((name + suffix).c_str());
}

} // namespace

struct LogManager::Lifetime {
    Lifetime() { ::new (static_cast<void*>(registryStorage)) LogManager(); }
    ~Lifetime() { std::launder(reinterpret_cast<LogManager*>(registryStorage))->shutDown(); }
};

LogManager& LogManager::instance() {
    // A function-local static: built by the first call, safely when threads
    // make it together, and destroyed from this module's exit list, which
    // runs when the library is unloaded or the process exits.
    static const Lifetime lifetime;
    (void)lifetime;
    return *std::launder(reinterpret_cast<LogManager*>(registryStorage));
}

LogManager::LogManager()
    : logStreamVector(), openFiles(), mutex(), shutdown(false), discardStream() {}

LogManager::~LogManager() = default;

void LogManager::shutDown() noexcept {
    std::vector<LogStreamEntry> table;
    std::map<std::string, boost::shared_ptr<LogStream>> files;
    {
        Lock lock(mutex);
        shutdown = true;
        table.swap(logStreamVector);
        files.swap(openFiles);
    }
    // The streams go with the last of their references, closing their files;
    // outside the registry's lock, which no stream operation needs.
    files.clear();
    table.clear();
}

bool LogManager::isEnabled(const LogIndex& index) {
    Lock lock(mutex);
    if (shutdown)
        return false;
    ensureLogStreamVectorUpToDate(index);
    return bool(logStreamVector[index.index].stream);
}

bool LogManager::isEnabled(int level, const LogIndex& index) {
    Lock lock(mutex);
    if (shutdown)
        return false;
    ensureLogStreamVectorUpToDate(index);
    const LogStreamEntry& entry = logStreamVector[index.index];
    return entry.stream && level <= entry.level;
}

LogStream& LogManager::getLogStream(const LogIndex& index) {
    Lock lock(mutex);
    if (shutdown)
        return discardStream;
    ensureLogStreamVectorUpToDate(index);
    LogStream* stream = logStreamVector[index.index].stream.get();
    return stream != nullptr ? *stream : discardStream;
}

void LogManager::ensureLogStreamVectorUpToDate(const LogIndex& index) {
    Lock lock(mutex);
    if (logStreamVector.size() <= index.index) {
        // Where size_t has 32 bits, index + 1 itself may not fit: the largest
        // number would wrap to an empty table and an access out of range.
        if (index.index >= logStreamVector.max_size())
            throw std::length_error("log channel number beyond the table's capacity");
        logStreamVector.resize(std::size_t(index.index) + 1);
    }
    LogStreamEntry& entry = logStreamVector[index.index];
    if (entry.initialised)
        return;
    const std::string name(index.name);
    const std::string fileName = getFileName(name);
    if (!fileName.empty()) {
        entry.stream = openFile(fileName);
        entry.stream->setPrefixItems(getPrefixItems(name));
    }
    entry.initialised = true;
    entry.level = getLevel(name);
}

std::string LogManager::getFileName(const std::string& name) {
    const char* value = variable(name, "_LOG");
    return value != nullptr ? std::string(value) : std::string();
}

int LogManager::getLevel(const std::string& name) {
    const char* value = variable(name, "_LEVEL");
    return value != nullptr ? detail::parseDecimalInt(value) : INT_MIN;
}

unsigned int LogManager::getPrefixItems(const std::string& name) {
    const char* value = variable(name, "_PREFIX");
    unsigned int items = 0;
    for (const std::string& word : splitString(value != nullptr ? value : "")) {
        if (word == "datetime")
            items |= LoggingInserter::DateTime;
        else if (word == "threadid")
            items |= LoggingInserter::ThreadId;
    }
    return items;
}

std::vector<std::string> LogManager::splitString(std::string text) {
    std::vector<std::string> words;
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        const std::string::size_type separator = text.find(';', begin);
        if (separator == std::string::npos) {
            words.push_back(stripWhiteSpace(text.substr(begin)));
            break;
        }
        words.push_back(stripWhiteSpace(text.substr(begin, separator - begin)));
        begin = separator + 1;
    }
    return words;
}

std::string LogManager::stripWhiteSpace(const std::string& text) {
    static const char blanks[] = " \t";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const std::string::size_type end = text.find_first_of(blanks, first);
    return text.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

boost::shared_ptr<LogStream> LogManager::openFile(const std::string& fileName) {
    boost::shared_ptr<LogStream>& stream = openFiles[fileName];
    if (!stream)
        stream.reset(new LogStream(fileName));
    return stream;
}

} // namespace Logging
} // namespace TEV
