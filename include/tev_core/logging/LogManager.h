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
/// process, on the first query about its number, from its variables:
/// - `N_LOG`: the destination, "cout" for standard output and any other text
///   a file name, used unchanged (blanks and case included); unset or empty
///   leaves the channel disabled.
/// - `N_LEVEL`: the highest level that levelled queries let through, read as
///   strtol reads it (a value outside the range of int saturates); text without
///   digits reads as 0, and unset means the lowest int.
/// - `N_PREFIX`: ";"-separated words, each reduced to its first blank-separated
///   word: "datetime" and "threadid" add those line prefixes; other words,
///   other case included, are ignored without a message.
/// - `N_FLUSH`: a first word "line" makes every complete line reach the
///   operating system before the call that writes its "\n" returns, so that a
///   crash loses no finished line. Otherwise text reaches the file when the
///   stream's buffer fills and at close. One channel asking is enough.
/// - `N_APPEND`: a first word "1" keeps what the file holds; otherwise the
///   first channel to open a file empties it. Every write lands at the end of
///   the file either way, so that processes sharing a file (workers of a
///   pre-forking host, exec'ed children) never write over each other.
///
/// Read with `N_LOG`, when the channel has a destination: `N_PREFIX`,
/// `N_FLUSH` and `N_APPEND`; `N_LEVEL` in any case. Channels whose
/// destinations name the same file (the same text, another path, a link)
/// share it, and only the first opening empties it. A change of the
/// environment after a channel's first query has no effect on it.
///
/// A process that runs with more privilege than the user who started it
/// (setuid, setgid or raised capabilities) ignores these variables, as
/// secure_getenv does: every channel is disabled there, and nothing is logged.
///
/// A configuration that loses text is named once per process, in one line on
/// standard error that starts with "tev_core: ": a destination that cannot be
/// opened (the channel still counts as enabled, and its text is lost), a
/// channel number that a second name queries (the second is served the first
/// name's settings), and an `N_LEVEL` that is not a number. A sound
/// configuration prints nothing.
///
/// Faults around the files (full disks, pipes, rotation, fork, exit, signal
/// handlers) are never the host's; docs/reliability.md says what each one
/// costs. In short: a failed write drops the lines it carried and says so in
/// the file when writes succeed again; a file renamed or deleted under the
/// library is followed to the new file at its path within a second; a fork
/// never waits and no line appears twice. Logging is not async-signal-safe: a
/// signal handler that logs has its text dropped (and counted in the file)
/// when it interrupts the library's own update of a buffer, and sees it land
/// between two characters of the interrupted thread's line otherwise, as any
/// nested write does.
///
/// Locking: growing the table, configuring an entry, opening destinations and
/// shutting down happen under the registry's recursive lock. A query about a
/// channel that is already configured takes no lock, so that queries from
/// many threads at once do not wait on each other. The registry never takes a
/// stream's lock while holding its own except to take every lock at once
/// (fork, exit, reopenFiles()), in a way that cannot deadlock; a caller
/// holding a stream's lock may query it.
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

    /// Writes out the complete lines every stream holds, then opens every log
    /// file again at its path without emptying it: for hosts that rotate
    /// their logs themselves and then ask, outside any signal handler. Pipes,
    /// standard output and the host's own streams are left as they are. Does
    /// nothing after the shutdown.
    TEV_API void reopenFiles() noexcept;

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
