// SPDX-License-Identifier: Apache-2.0
#pragma once

// One log destination. The sink alone owns the file: its opening, every
// write, the flush policy, faults and the lost-lines note, rotation, and what
// fork and exit do to it. Streams hand it whole lines.

#include "platform/File.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>

namespace TEV {
namespace Logging {

// Invariants: text reaches the system in the order it is handed over, one
// write call per handover unless the file takes it in parts; a failed write
// drops the lines it carried, never stops the sink, and the first write that
// succeeds afterwards is preceded by a line saying how many were lost and
// why. No cut line stays in a regular file of the sink's own while nothing
// was written after it. Writes on one sink are serialised by its own lock,
// which also finds a write that re-enters the sink on the thread already
// inside it (only a signal handler can): that write is dropped and counted.
class Sink {
public:
    // The file at path, opened at its end (emptied first unless mode is
    // Keep). A sink whose open failed drops everything; openError() says why.
    Sink(std::string path, detail::OpenMode mode, bool lineMode);
    // The host's standard output: each line goes into its buffer as it is
    // handed over; when the buffer writes it out is the host's.
    explicit Sink(std::streambuf* hostBuffer) noexcept;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink();

    int openError() const noexcept { return error; }
    bool isOpen() const noexcept { return host != nullptr || file.isOpen(); }

    // In line mode every line leaves its stream at its "\n"; otherwise when
    // the stream's buffer fills up. The host's standard output is always fed
    // line by line. One channel asking for line mode is enough.
    bool lineMode() const noexcept { return host != nullptr || lines.load(std::memory_order_relaxed); }
    void useLineMode() noexcept { lines.store(true, std::memory_order_relaxed); }

    // Whether identity is that of the file this sink writes to now. Takes no
    // lock: the registry asks while a write may be under way.
    bool writesTo(const detail::FileIdentity& identity) const noexcept {
        return device.load(std::memory_order_relaxed) == identity.device &&
               number.load(std::memory_order_relaxed) == identity.number && identity.number != 0;
    }

    // Writes data, whole lines but for a line longer than a stream's buffer,
    // waiting as any write does.
    void write(const char* data, std::size_t size) noexcept;
    // Before a fork: writes the longest run of whole lines at the start of
    // data that the file takes without waiting, and returns its length.
    std::size_t writeWithoutWaiting(const char* data, std::size_t size) noexcept;

    // Text a stream dropped because a write re-entered it on the thread that
    // was writing; reported in the note. Safe inside a signal handler.
    void countReentrant(std::size_t lines, std::size_t bytes) noexcept;

    // Puts the next look at the path off for a second, so that what is
    // written meanwhile goes to the file open now.
    void deferRotationCheck() noexcept;
    // Opens the path again without emptying it, so that writes follow a
    // rotation; does nothing for the host's streams and for pipes.
    void reopen() noexcept;
    // Closes the file; every later write is dropped. Standard output is left
    // as it is.
    void close() noexcept;
    // In a forked child: the lock is free, and the losses are the parent's
    // to report.
    void afterForkInChild() noexcept;

    Sink* next = nullptr; // the registry's list, under its lock

private:
    bool enter() noexcept;
    void leave() noexcept;

    std::size_t writeLocked(const char* data, std::size_t size, bool wait) noexcept;
    void followRotation() noexcept;
    void reopenLocked() noexcept;
    bool writeNotes() noexcept;
    bool writeNote(unsigned long long lostLines, unsigned long long lostBytes, const char* reason) noexcept;
    bool writeAll(const char* data, std::size_t size, std::size_t& done, int& writeError) noexcept;
    void lose(const char* data, std::size_t size, std::size_t done, int writeError) noexcept;

    void publishIdentity() noexcept;

    std::atomic<std::uint32_t> owner{0}; // the thread inside, 0 when free
    detail::File file;
    std::atomic<std::uint64_t> device{0}; // file's identity, for writesTo()
    std::atomic<std::uint64_t> number{0};
    std::streambuf* host = nullptr;
    std::string path;
    int error = 0;
    std::atomic<bool> lines{false};
    bool closed = false;
    std::int64_t lastRotationCheck = 0; // monotonic ticks
    // Lost through failed writes since the last one that succeeded, and why.
    unsigned long long lostLines = 0;
    unsigned long long lostBytes = 0;
    int lostError = 0;
    bool endsMidLine = false; // a cut line stayed in the file
    // Dropped because a write re-entered a stream or this sink.
    std::atomic<unsigned long long> reentrantLines{0};
    std::atomic<unsigned long long> reentrantBytes{0};
};

} // namespace Logging
} // namespace TEV
