// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a LogStream holds, kept out of the installed headers so that hosts
// see neither the lock's type nor the buffers.

#include <tev_core/logging/LogStream.h>

#include "logging/Sink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

namespace TEV {

namespace detail {

// A stream's recursive lock. Not boost::recursive_mutex, whose owner and
// count are written after the lock word: a signal handler that logs while
// its thread is between the two would wait for itself for ever. Here the
// owner and the depth are one atomic word, so the thread that holds the lock
// always knows it, and a handler's nested locker just nests. Waiters spin
// for a few microseconds (a line takes about a hundred nanoseconds), then
// sleep until an unlock wakes one of them. A sleeper that has waited ten
// milliseconds in vain starves: until it has the lock, nobody else takes it,
// so that threads writing without pause cannot keep another one (a fork's
// handler among them) out for long. A forked child makes it anew by clearing
// it.
class LogStreamMutex {
public:
    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;
    // In a forked child, whose one thread is not the parent's holder.
    void makeAnew() noexcept;

private:
    bool acquire(std::uint64_t self) noexcept;

    std::atomic<std::uint64_t> state{0};    // owner's id << 32 | depth; 0 when free
    std::atomic<std::uint32_t> sleeping{0}; // 1: maybe a sleeper; what sleepers wait on
    std::atomic<std::uint32_t> starving{0};
};

} // namespace detail

namespace Logging {

// The text a stream has been given and not yet handed to its sink: whole
// lines and the unfinished one. The inserter writes into it as into any
// stream buffer; its put area is the whole storage, reserved when the stream
// opens, so that no write allocates. Complete lines leave when the storage is
// full, after each "\n" in line mode, and when the stream closes; a line
// longer than the storage leaves in pieces. Nothing here locks: the stream's
// lock covers every call, and the stream's re-entry guard (see Impl) every
// update.
class LineBuffer final : public std::streambuf {
public:
    explicit LineBuffer(Sink& destination);
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    Sink& sink() const noexcept { return *out; }

    // Stores c when there is room for it.
    bool tryPut(char c) noexcept {
        if (pptr() == epptr()) return false;
        *pptr() = c;
        pbump(1);
        return true;
    }

    // After a "\n": in line mode, the complete lines leave now.
    void lineEnded() noexcept {
        if (out->lineMode()) handOn(false);
    }
    // Hands the complete lines to the sink, and the unfinished line too when
    // asked (at close).
    void handOn(bool unfinishedToo) noexcept;
    // Before a fork: hands on the complete lines the sink takes without
    // waiting; the rest stays.
    void handOnWithoutWaiting() noexcept;
    // Whether the text given so far ends in the middle of a line.
    bool midLine() const noexcept {
        const std::size_t count = held();
        return count > 0 ? pbase()[count - 1] != '\n' : pieceHanded;
    }
    // In a forked child: the parent writes what is held.
    void discard() noexcept;

protected:
    int overflow(int ch) override;

private:
    std::size_t held() const noexcept { return std::size_t(pptr() - pbase()); }
    void keepFrom(std::size_t offset) noexcept;

    Sink* out;
    std::unique_ptr<char[]> storage;
    bool pieceHanded = false; // a piece of the line being written has left
};

struct LogStream::Impl {
    // A destination named by fileName, written through sink, which the
    // stream owns when owned is set; no sink: every character fails.
    Impl(std::string fileName, Sink* sink, std::unique_ptr<Sink> owned);
    // No destination: every character fails.
    Impl();
    ~Impl();

    using FilterBuffer = FilteringOutputStreambuf<LoggingInserter>;

    // While the stream updates its buffers, its filter's destination carries
    // a mark, so that a write that re-enters them on the same thread (only a
    // signal handler can) is dropped whole, before it changes any state, and
    // counted in the sink's note. False when the mark was already set.
    bool enterGuard() noexcept;
    void leaveGuard() noexcept;

    // Under the stream's lock: head, the class, "::", the function and "\n"
    // (a line of FunctionLogger's), as the stream operators would write
    // them, the calling thread's indentation changed by change before the
    // line when change is negative, after it otherwise.
    void traceLine(const char* head, const char* className, const char* functionName, int change);

    // Under every stream's lock, at exit or unload: hands on everything and
    // makes the filter drop whatever a late writer sends.
    void closeLocked() noexcept;
    // Under every stream's lock: the complete lines, before a fork or a
    // reopening of the files.
    void handOnBeforeFork() noexcept;
    void handOnCompleteLines() noexcept;
    // In a forked child: a free lock, and nothing of the parent's text.
    void afterForkInChild() noexcept;

    detail::LogStreamMutex mutex;
    const std::string name;
    std::unique_ptr<Sink> ownedSink;
    Sink* sink;
    std::unique_ptr<LineBuffer> lines; // null without a sink
    FilteringOStream<LoggingInserter> filter;
    FilterBuffer& filterBuffer;
    LogStream* next = nullptr; // the registry's list of streams
};

// In a forked child: the calling thread's caches of its identity and of its
// indentation entries belong to the thread that forked.
void forgetThreadCachesInChild() noexcept;

// The marks in a library stream's filter destination: the buffer is a
// LineBuffer, and a write is inside it.
constexpr std::uintptr_t kLineBufferMark = 2;
constexpr std::uintptr_t kInsideMark = 1;

} // namespace Logging
} // namespace TEV
