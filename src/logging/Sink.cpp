// SPDX-License-Identifier: Apache-2.0
#include "logging/Sink.h"

#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace TEV {
namespace Logging {

namespace {

std::size_t lineCount(const char* data, std::size_t size) { return std::size_t(std::count(data, data + size, '\n')); }

// The position after the last "\n" of data, 0 when there is none.
std::size_t afterLastLine(const char* data, std::size_t size) {
    for (std::size_t i = size; i > 0; --i)
        if (data[i - 1] == '\n') return i;
    return 0;
}

// How long a lock holder may take before a waiter stops spinning: writes to
// a disk take microseconds, a pipe whose reader is slow may take seconds.
void pause(unsigned attempt) {
    if (attempt < 64) return;
    if (attempt < 1024)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

const char* const reentrantReason = "written from a signal handler during another write";

} // namespace

Sink::Sink(std::string destination, detail::OpenMode mode, bool lineMode)
    : path(std::move(destination)), lines(lineMode), lastRotationCheck(detail::monotonicTicks()) {
    error = detail::openFile(path.c_str(), mode, file);
    publishIdentity();
}

void Sink::publishIdentity() noexcept {
    device.store(file.hasIdentity ? file.identity.device : 0, std::memory_order_relaxed);
    number.store(file.hasIdentity ? file.identity.number : 0, std::memory_order_relaxed);
}

Sink::Sink(std::streambuf* hostBuffer) noexcept : host(hostBuffer) {}

Sink::~Sink() { close(); }

bool Sink::enter() noexcept {
    const std::uint32_t self = detail::currentThreadId();
    for (unsigned attempt = 0;; ++attempt) {
        std::uint32_t holder = 0;
        if (owner.compare_exchange_weak(holder, self, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
        if (holder == self) return false;
        pause(attempt);
    }
}

void Sink::leave() noexcept { owner.store(0, std::memory_order_release); }

void Sink::write(const char* data, std::size_t size) noexcept {
    if (size == 0) return;
    if (!enter()) {
        countReentrant(lineCount(data, size), size);
        return;
    }
    (void)writeLocked(data, size, true);
    leave();
}

std::size_t Sink::writeWithoutWaiting(const char* data, std::size_t size) noexcept {
    if (size == 0 || !enter()) return 0;
    const std::size_t taken = writeLocked(data, size, false);
    leave();
    return taken;
}

void Sink::countReentrant(std::size_t lineTotal, std::size_t bytes) noexcept {
    reentrantLines.fetch_add(lineTotal, std::memory_order_relaxed);
    reentrantBytes.fetch_add(bytes, std::memory_order_relaxed);
}

std::size_t Sink::writeLocked(const char* data, std::size_t size, bool wait) noexcept {
    if (host != nullptr) {
        // The host's own stream buffer: what it does with a failure, or with
        // an exception of its own, stays with it.
        try {
            host->sputn(data, std::streamsize(size));
        } catch (...) {
        }
        return size;
    }
    if (closed || !file.isOpen()) return size;
    if (!wait && file.kind == detail::FileKind::Stream) {
        // Whole lines only, each write small enough for the pipe to take it
        // whole or not at all: the parent's lines are never cut by a child's.
        std::size_t taken = 0;
        while (taken < size) {
            const std::size_t room = std::min(size - taken, detail::kAtomicStreamWrite);
            const std::size_t whole = room == size - taken ? room : afterLastLine(data + taken, room);
            if (whole == 0) break;
            const long written = detail::writeFileWithoutWaiting(file, data + taken, whole);
            if (written <= 0) break;
            taken += std::size_t(written);
        }
        return taken;
    }
    followRotation();
    if (!writeNotes()) {
        lose(data, size, 0, lostError);
        return size;
    }
    std::size_t done = 0;
    int writeError = 0;
    if (!writeAll(data, size, done, writeError)) lose(data, size, done, writeError);
    return size;
}

// At most one look a second at what the path names, on a write-out: after a
// rename or a deletion the path names another file or none, and the sink
// follows it there. A copy-and-truncate leaves the same file, where writes
// at its end land after whatever remains.
void Sink::followRotation() noexcept {
    if (file.kind != detail::FileKind::Regular || file.hostStream || !file.hasIdentity) return;
    const std::int64_t now = detail::monotonicTicks();
    if (now - lastRotationCheck < detail::monotonicFrequency()) return;
    lastRotationCheck = now;
    detail::FileIdentity named;
    if (detail::pathIdentity(path.c_str(), named) && named == file.identity) return;
    reopenLocked();
}

void Sink::reopenLocked() noexcept {
    if (host != nullptr || closed || !file.isOpen() || file.hostStream || file.kind != detail::FileKind::Regular)
        return;
    detail::File fresh;
    // When the path cannot be opened now, the old file goes on receiving
    // the lines: none is lost, and the next look tries again.
    if (detail::openFile(path.c_str(), detail::OpenMode::Keep, fresh) != 0) return;
    detail::closeFile(file);
    file = fresh;
    publishIdentity();
    endsMidLine = false;
}

void Sink::deferRotationCheck() noexcept {
    if (!enter()) return;
    lastRotationCheck = detail::monotonicTicks();
    leave();
}

void Sink::reopen() noexcept {
    if (!enter()) return;
    reopenLocked();
    lastRotationCheck = detail::monotonicTicks();
    leave();
}

bool Sink::writeNote(unsigned long long noteLines, unsigned long long noteBytes, const char* reason) noexcept {
    char note[320];
    const int length = std::snprintf(note, sizeof note, "%s tev_core: %llu lines (%llu bytes) lost here: %s\n",
                                     endsMidLine ? "\n" : "", noteLines, noteBytes, reason);
    const std::size_t size = length < 0 ? 0 : std::min(std::size_t(length), sizeof note - 1);
    std::size_t done = 0;
    int writeError = 0;
    if (writeAll(note, size, done, writeError)) {
        endsMidLine = false;
        return true;
    }
    // The note is no log line: cut what reached the file.
    if (done > 0 && !detail::cutFileEnd(file, done)) endsMidLine = true;
    lostError = writeError;
    return false;
}

// The notes for what was lost, before the first text that follows them;
// false when they could not be written, so that the text is lost too.
bool Sink::writeNotes() noexcept {
    if (lostLines != 0 || lostBytes != 0) {
        char reason[160];
        detail::describeError(lostError, reason, sizeof reason);
        if (!writeNote(lostLines, lostBytes, reason)) return false;
        lostLines = 0;
        lostBytes = 0;
    }
    if (reentrantLines.load(std::memory_order_relaxed) != 0 || reentrantBytes.load(std::memory_order_relaxed) != 0) {
        const unsigned long long noteLines = reentrantLines.exchange(0, std::memory_order_relaxed);
        const unsigned long long noteBytes = reentrantBytes.exchange(0, std::memory_order_relaxed);
        if (!writeNote(noteLines, noteBytes, reentrantReason)) {
            lostLines += noteLines;
            lostBytes += noteBytes;
            return false;
        }
    }
    return true;
}

bool Sink::writeAll(const char* data, std::size_t size, std::size_t& done, int& writeError) noexcept {
    done = 0;
    while (done < size) {
        int callError = 0;
        const long written = detail::writeFile(file, data + done, size - done, callError);
        if (written > 0) {
            done += std::size_t(written);
        } else if (written < 0 && callError == EINTR) {
            continue;
        } else {
            // Nothing written and no error: the destination takes no more.
            writeError = written < 0 ? callError : EIO;
            return false;
        }
    }
    return true;
}

// The block did not reach the file whole; only whole lines may stay there.
void Sink::lose(const char* data, std::size_t size, std::size_t done, int writeError) noexcept {
    std::size_t kept = done;
    if (done > 0 && data[done - 1] != '\n') {
        const std::size_t lineStart = afterLastLine(data, done);
        // A pipe keeps what it took; the note then starts a fresh line.
        if (!detail::cutFileEnd(file, done - lineStart)) endsMidLine = true;
        kept = lineStart;
    }
    lostLines += lineCount(data + kept, size - kept);
    lostBytes += size - kept;
    lostError = writeError;
}

void Sink::close() noexcept {
    if (!enter()) return;
    if (host == nullptr && !closed) {
        // What was lost since the last write is said before the file closes,
        // when the file takes it.
        if (file.isOpen()) (void)writeNotes();
        closed = true;
        detail::closeFile(file);
    }
    leave();
}

void Sink::afterForkInChild() noexcept {
    owner.store(0, std::memory_order_relaxed);
    lostLines = 0;
    lostBytes = 0;
    endsMidLine = false;
    reentrantLines.store(0, std::memory_order_relaxed);
    reentrantBytes.store(0, std::memory_order_relaxed);
}

} // namespace Logging
} // namespace TEV
