#pragma once

// The log channel registry: configures each channel from its environment
// variables on the first query about it and hands out one shared LogStream
// per destination.

#include <tev_core/Export.h>
#include <tev_core/logging/LogStream.h>

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <map>
#include <string>
#include <vector>

namespace TEV {
namespace Logging {

// A channel named N is configured once per process, on the first query about
// its number, from three variables:
//   N_LOG     destination: "cout" for standard output, any other text a file
//             name, used unchanged; unset or empty leaves the channel disabled;
//   N_LEVEL   highest level that levelled queries let through, read as atoi
//             reads it; unset means the lowest int;
//   N_PREFIX  ";"-separated words, each reduced to its first blank-separated
//             word: "datetime" and "threadid" add those line prefixes.
// Channels naming the same destination text share one stream. Every query
// takes the registry's recursive lock; the registry never takes a stream's.
class TEV_API LogManager {
public:
    // A channel: its number indexes the registry's table, its name prefixes its
    // variables. The registry keeps neither the structure nor the name.
    struct LogIndex {
        unsigned int index;
        const char* name;
    };

    // The process's registry, created by the first call (safe when threads
    // race to make it). It is shut down when the library is unloaded or the
    // process exits, closing every log file; queries after that report every
    // channel disabled.
    static LogManager& instance();

    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

    // Whether the channel has a destination.
    bool isEnabled(const LogIndex& index);
    // Whether the channel has a destination and level is at most its level.
    bool isEnabled(int level, const LogIndex& index);
    // The channel's stream. For a channel without a destination, and after
    // shutdown, this is a stream that drops all text (it goes bad on the first
    // character), shared by all such channels; it never fails otherwise.
    // A table too large to allocate throws the standard length or allocation
    // error from any query.
    LogStream& getLogStream(const LogIndex& index);

private:
    struct LogStreamEntry {
        boost::shared_ptr<LogStream> stream;
        bool initialised = false;
        int level = 0;
    };

    LogManager();
    // Never runs: the registry's storage outlives the process's exit list so
    // that late queries stay safe; shutDown() releases what it holds.
    ~LogManager();

    // Builds the registry, and at unload or exit shuts it down: closes every
    // stream and disables every channel for the rest of the process.
    struct Lifetime;
    void shutDown() noexcept;

    void ensureLogStreamVectorUpToDate(const LogIndex& index);
    std::string getFileName(const std::string& name);
    int getLevel(const std::string& name);
    unsigned int getPrefixItems(const std::string& name);
    std::vector<std::string> splitString(std::string text);
    std::string stripWhiteSpace(const std::string& text);
    boost::shared_ptr<LogStream> openFile(const std::string& fileName);

    std::vector<LogStreamEntry> logStreamVector;
    std::map<std::string, boost::shared_ptr<LogStream>> openFiles;
    boost::recursive_mutex mutex;
    bool shutdown;
    LogStream discardStream;
};

} // namespace Logging
} // namespace TEV
