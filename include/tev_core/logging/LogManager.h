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
/// process, on the first query about its number, from four variables:
/// - `N_LOG`: the destination, "cout" for standard output and any other text
///   a file name, used unchanged (blanks and case included); unset or empty
///   leaves the channel disabled.
/// - `N_LEVEL`: the highest level that levelled queries let through, read as
///   atoi reads it (a value outside the range of int saturates); text without
///   digits reads as 0, and unset means the lowest int.
/// - `N_PREFIX`: ";"-separated words, each reduced to its first blank-separated
///   word: "datetime" and "threadid" add those line prefixes; other words,
///   other case included, are ignored without a message.
/// - `N_FLUSH`: read with `N_PREFIX`, when the channel has a destination. A
///   first word "line" makes every complete line reach the operating system
///   before the call that writes its "\n" returns, so that a crash loses no
///   finished line (one write call per line). Any other value is ignored;
///   without it, text reaches the file when the stream's buffer fills and at
///   close. On a stream shared by several channels, one asking for it is
///   enough.
///
/// Configuring a channel opens its destination, creating or truncating the
/// file, unless a channel configured before named the same file: channels
/// naming the same text, or another name of the same file (another path, a
/// link; compared by device and file number), share one stream, which the
/// second name never truncates, and that stream shows the prefixes of every
/// channel configured on it. A change of the environment after a channel's
/// first query has no effect on it. Opening never waits: a file that cannot
/// be opened, a FIFO without a reader included, is not detected: its channels
/// count as enabled and their text is lost.
///
/// Faults around the files are never the host's: a write to a pipe whose
/// reader has gone drops the text without signalling the process (SIGPIPE
/// stays as the host set it); a failed write (a full disk, an I/O error)
/// drops the lines it carried, and the first write that succeeds again is
/// preceded by the line " tev_core: N lines (B bytes) lost here: reason". No
/// cut line stays in a regular file. Losses at the very end, when no later
/// write succeeds, are not counted anywhere. A pipe whose reader stops
/// reading without leaving makes its writers wait, as any pipe does.
/// Standard output ("cout") is the host's stream: its failures and signals
/// stay the host's.
///
/// Reload and shutdown: every load of the library starts afresh, as a new
/// process would, and truncates the files it opens; nothing of an earlier
/// load survives its unload to tell it otherwise. At unload or exit every
/// file is written out and closed at one cut, all streams' locks held: a line
/// a thread wrote before the cut is in its file, none written after it is.
///
/// Fork: the library's fork handlers take every stream's lock and the
/// registry's, and write every buffer out before the fork, so that no line
/// appears twice and no lock is held in the child by a thread it does not
/// have. A child may log at once, to the files it inherited (whole lines
/// interleave with the parent's) and to channels it configures; at exit it
/// writes out its own text. Do not fork while the forking thread itself holds
/// a LogStreamLocker. Buffered text of a child that ends through _exit is
/// lost, as for any process. Streams a host constructs itself, outside the
/// registry, are not written out before a fork.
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
