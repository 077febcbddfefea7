// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// The log channel registry: configures each channel from its environment
/// variables on the first query about it and hands out one shared LogStream
/// per destination.

#include <tev_core/Export.h>
#include <tev_core/logging/LogStream.h>

namespace TEV {
namespace Logging {

/// \addtogroup logging
/// @{

/// The process's log channels. A channel named N is configured once per
/// process, on the first query about its number, from three variables:
/// - `N_LOG`: the destination, "cout" for standard output and any other text
///   a file name, used unchanged (blanks and case included); unset or empty
///   leaves the channel disabled.
/// - `N_LEVEL`: the highest level that levelled queries let through, read as
///   atoi reads it (a value outside the range of int saturates); text without
///   digits reads as 0, and unset means the lowest int.
/// - `N_PREFIX`: ";"-separated words, each reduced to its first blank-separated
///   word: "datetime" and "threadid" add those line prefixes; other words,
///   other case included, are ignored without a message.
///
/// Configuring a channel opens its destination, creating or truncating the
/// file, unless a channel configured before named the same text: channels
/// naming the same destination text share one stream, and that stream shows
/// the prefixes of every channel configured on it. A change of
/// the environment after a channel's first query has no effect on it. A file
/// that cannot be opened is not detected: its channels count as enabled and
/// their text is lost.
///
/// Locking: growing the table, configuring an entry, opening destinations and
/// shutting down happen under the registry's recursive lock. A query about a
/// channel that is already configured takes no lock, so that queries from
/// many threads at once do not wait on each other. The registry never takes a
/// stream's lock, so a caller holding a stream's lock may query it; the
/// library never takes the two the other way round.
// An entry's stream and level never change once it is configured, so each is
// published once (release on configuration, acquire on reading), in table
// pages that never move or go away.
class LogManager {
public:
    /// A channel: its number indexes the registry's table, its name prefixes its
    /// variables. The registry keeps neither the structure nor the name.
    struct LogIndex {
        /// The channel's number; the registry identifies a channel by it alone.
        /// The table grows to it on the first query, so a huge number costs
        /// memory in proportion.
        unsigned int index;
        /// The prefix of the channel's variables, NUL-terminated; not checked
        /// and must not be null. Read only when the number is first configured:
        /// a later query with the same number and another name gets the first
        /// configuration.
        const char* name;
    };

    /// The process's registry, created by the first call (safe when threads
    /// race to make it). It is shut down when the library is unloaded or the
    /// process exits: every log file is written out and closed, every stream
    /// drops further text, and queries after that report every channel
    /// disabled. No stream is freed, so a late writer loses its text safely.
    TEV_API static LogManager& instance();

    /// Not copyable: there is one registry.
    LogManager(const LogManager&) = delete;
    /// Not assignable: there is one registry.
    LogManager& operator=(const LogManager&) = delete;

    /// Whether the channel has a destination, configuring it on its first
    /// query. Its level plays no part. False for every channel after shutdown.
    TEV_API bool isEnabled(const LogIndex& index);
    /// Whether the channel has a destination and level is at most its level,
    /// in a signed comparison: with no `N_LEVEL` only the lowest int passes.
    /// Configures the channel on its first query; false after shutdown.
    TEV_API bool isEnabled(int level, const LogIndex& index);
    /// The channel's stream, configuring the channel on its first query; the
    /// reference stays valid for the life of the process. For a channel without
    /// a destination, and after shutdown, this is a stream that drops all text
    /// (it goes bad on the first character), shared by all such channels; it
    /// never fails otherwise. Channel levels are not consulted.
    /// A table too large to allocate throws the standard length or allocation
    /// error from any query; the registry stays usable, and the channels
    /// configured before keep their answers.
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

/// @}

} // namespace Logging
} // namespace TEV
