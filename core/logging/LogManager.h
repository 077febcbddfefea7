#pragma once

// The log channel registry: configures each channel from its environment
// variables on the first query about it and hands out one shared LogStream
// per destination.

#include <tev_core/Export.h>
#include <tev_core/logging/LogStream.h>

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
// Channels naming the same destination text share one stream.
//
// Locking: growing the table, configuring an entry, opening destinations and
// shutting down happen under the registry's recursive lock. A query about a
// channel that is already configured takes no lock: an entry's stream and
// level never change once it is configured, so it is published once (release
// on configuration, acquire on reading), in table pages that never move or go
// away, so that queries from many threads at once do not wait on each other.
// The registry never takes a stream's lock, so a caller holding a stream's
// lock may query it.
class LogManager {
public:
    // A channel: its number indexes the registry's table, its name prefixes its
    // variables. The registry keeps neither the structure nor the name.
    struct LogIndex {
        unsigned int index;
        const char* name;
    };

    // The process's registry, created by the first call (safe when threads
    // race to make it). It is shut down when the library is unloaded or the
    // process exits: every log file is written out and closed, every stream
    // drops further text, and queries after that report every channel
    // disabled. No stream is freed, so a late writer loses its text safely.
    TEV_API static LogManager& instance();

    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

    // Whether the channel has a destination.
    TEV_API bool isEnabled(const LogIndex& index);
    // Whether the channel has a destination and level is at most its level.
    TEV_API bool isEnabled(int level, const LogIndex& index);
    // The channel's stream. For a channel without a destination, and after
    // shutdown, this is a stream that drops all text (it goes bad on the first
    // character), shared by all such channels; it never fails otherwise.
    // A table too large to allocate throws the standard length or allocation
    // error from any query.
    TEV_API LogStream& getLogStream(const LogIndex& index);

    // The table, the open destinations and the lock; inside the library.
    struct Impl;

private:
    explicit LogManager(Impl* registry);
    // Never runs: the registry's storage outlives the process's exit list so
    // that late queries stay safe.
    ~LogManager();

    Impl* impl;
};

} // namespace Logging
} // namespace TEV
