// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// Prefixing log streams: a stream buffer that passes every character through
/// an inserter, the inserter that starts each line with its prefix and the
/// writing thread's indentation, and LogStream, one open log destination.

#include <tev_core/Export.h>
#include <tev_core/platform/Platform.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>

namespace TEV {

namespace Logging {
class LogStream;
class LoggingInserter;
} // namespace Logging

namespace detail {
// The lock of one LogStream, defined inside the library.
class LogStreamMutex;

// How a filtering buffer hands one character to its inserter: without a
// destination every character fails.
template <class Inserter>
int filterCharacter(std::streambuf*& dest, Inserter& inserter, int ch) {
    return dest == nullptr ? std::streambuf::traits_type::eof() : inserter(*dest, ch);
}
// The library's own inserter: streams the library opened take their own path
// here, through the same inserter into a buffer of whole lines.
TEV_API int filterCharacter(std::streambuf*& dest, Logging::LoggingInserter& inserter, int ch);
} // namespace detail

namespace Logging {

/// \addtogroup logging
/// @{

/// A stream buffer without a put area: every character reaches overflow(),
/// which hands it with the destination buffer to the inserter. The buffer never
/// flushes, owns or deletes its destination. Inserter needs a default
/// constructor and int operator()(std::streambuf& dest, int ch), which writes ch
/// (and whatever it adds) to dest and returns the result of writing ch.
template <class Inserter>
class FilteringOutputStreambuf : public std::streambuf {
public:
    /// Filters into destination, which is not owned and must outlive the
    /// buffer; null is accepted, and then every character fails.
    explicit FilteringOutputStreambuf(std::streambuf* destination) : dest(destination), inserter_() {}
    /// Not copyable: the inserter holds the state of the line being written.
    FilteringOutputStreambuf(const FilteringOutputStreambuf&) = delete;
    /// Not assignable, like the copy.
    FilteringOutputStreambuf& operator=(const FilteringOutputStreambuf&) = delete;
    /// Neither flushes nor touches the destination.
    ~FilteringOutputStreambuf() override;

    /// The inserter, default-constructed with the buffer.
    ///@{
    Inserter& inserter() { return inserter_; }
    const Inserter& inserter() const { return inserter_; }
    ///@}

    /// Hands ch to the inserter with the destination and returns its result.
    /// EOF asks for sync(); without a destination every character fails.
    int overflow(int ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return sync();
        return detail::filterCharacter(dest, inserter_, ch);
    }
    /// Output only: always EOF.
    int underflow() override { return traits_type::eof(); }
    /// Succeeds without forwarding: flushing the filter does not flush the
    /// destination, whose own buffer decides when text reaches the file.
    int sync() override { return 0; }

private:
    // A LogStream marks its filter while it updates the buffers behind it,
    // so that a write that re-enters them (a signal handler's) is dropped.
    friend class LogStream;

    std::streambuf* dest;
    Inserter inserter_;
};

/// An output stream over a FilteringOutputStreambuf. Only the destination's
/// buffer is used; its format flags, fill, width and state play no part.
template <class Inserter>
class FilteringOStream : private FilteringOutputStreambuf<Inserter>, public std::ostream {
public:
    /// Filters into dest.rdbuf() as it is at this moment; a later change of
    /// dest's buffer is not followed. dest must outlive the stream's writes.
    explicit FilteringOStream(std::ostream& dest) : FilteringOStream(dest.rdbuf()) {}
    /// Filters into dest; with null every write fails and the stream goes bad.
    explicit FilteringOStream(std::streambuf* dest)
        : FilteringOutputStreambuf<Inserter>(dest), std::ostream(static_cast<std::streambuf*>(this)) {}
    /// Neither flushes nor touches the destination.
    ~FilteringOStream() override;

    /// The inserter of the stream's filtering buffer.
    ///@{
    Inserter& inserter() { return FilteringOutputStreambuf<Inserter>::inserter(); }
    const Inserter& inserter() const { return FilteringOutputStreambuf<Inserter>::inserter(); }
    ///@}

    // Both bases have these; callers mean the stream's.
    using std::ostream::getloc;
    using std::ostream::imbue;
};

// Out of the class bodies, so not inline: a DLL exports the library's
// instances of them, which callers destroy directly.
template <class Inserter>
FilteringOutputStreambuf<Inserter>::~FilteringOutputStreambuf() = default;

template <class Inserter>
FilteringOStream<Inserter>::~FilteringOStream() = default;

/// Writes the prefix of each line before its first character: the writing
/// thread's identity (item 2), the local date and time (item 1), then the
/// thread's indentation plus one space. The line-start state is one per
/// inserter; the indentation is kept per thread. Nothing here locks.
//
// A thread finds its own indentation entry through a small per-thread cache
// of the entries it used last (map nodes never move), checked against the
// thread's identity and a process-wide count of inserters destroyed or
// assigned, so that a cached entry of an inserter that is gone is never used.
class LoggingInserter {
public:
    /// The prefix items, as bits of the set given to setPrefixItems():
    /// DateTime, the local date and time as "year/MM/DD hh:mm:ss" (every field
    /// after the year two digits at least), and ThreadId, the writing thread's
    /// identity text, which comes first. Each is followed by one space.
    enum PrefixItem : unsigned int { DateTime = 1, ThreadId = 2 };

    /// At the start of a line, with no prefix items and no indentation.
    TEV_API LoggingInserter();
    /// Copies the line-start state, every thread's indentation and the items:
    /// a copy taken in the middle of a line continues it without a prefix.
    TEV_API LoggingInserter(const LoggingInserter& other);
    /// Replaces the line-start state, the indentations and the items with
    /// other's, as the copy does.
    TEV_API LoggingInserter& operator=(const LoggingInserter& other);
    /// Frees the indentation entries.
    TEV_API ~LoggingInserter();

    /// Writes ch to dest, preceded by the line prefix when ch begins a line.
    /// Returns the result of writing ch; failures of the prefix are ignored.
    /// The prefix is written with the first character of a line, not after the
    /// newline before it, so output that ends in "\n" leaves no prefix behind;
    /// only "\n" ends a line. The time, identity and indentation are those of
    /// the thread writing that character, at that moment.
    TEV_API int operator()(std::streambuf& dest, int ch);
    /// Writes count characters of text to dest exactly as count calls of
    /// operator() would, with each line's prefix and its characters in one
    /// block. Returns how many characters were written, stopping at the first
    /// that fails.
    TEV_API std::size_t write(std::streambuf& dest, const char* text, std::size_t count);

    /// Adds items to the set; items are never removed. Bits other than 1 and 2
    /// are kept but change nothing. Safe beside a thread writing through the
    /// inserter: the registry adds a channel's items to a shared stream under
    /// its own lock, not the stream's.
    void setPrefixItems(unsigned int items) { prefixItems.fetch_or(items, std::memory_order_relaxed); }
    /// The calling thread's indentation, 0 when it has never set one; another
    /// thread's setting is not seen. Creates no entry.
    TEV_API int getIndent() const;
    /// Sets the calling thread's indentation; any value, negative ones too.
    /// Its lines then start with indentation + 1 spaces, none when that is 0 or
    /// less. May add an entry, which is never removed, so calls from several
    /// threads on one inserter need a lock.
    TEV_API void setIndent(int indent);

private:
    bool atLineStart = true;
    std::map<ThreadID, int> indents;
    std::atomic<unsigned int> prefixItems;
};

// The library's own instances are exported whole (they are polymorphic, and
// their type information is shared); instances for other inserters belong to
// the code that makes them, so the templates themselves carry no export mark.
extern template class TEV_API FilteringOutputStreambuf<LoggingInserter>;
extern template class TEV_API FilteringOStream<LoggingInserter>;

class LogManager;
class LogStreamLocker;
class FunctionLogger;

/// One log destination: standard output for the name "cout" (exactly), any
/// other name a file, created or truncated at construction, with every write
/// at its end wherever other writers left it. Text is kept in the stream
/// until its lines are complete and handed on whole. The file stays open for
/// the stream's life, or, for a stream the registry opened, until the
/// registry shuts down at unload or exit, which writes out and closes the
/// file and makes the stream drop all further text; destruction writes out
/// all buffered text. Nothing here locks: threads sharing a stream serialise
/// through LogStreamLocker.
class LogStream {
public:
    /// Opens the destination now. "cout" compares exactly: the same word in
    /// capitals or with blanks is a file name. A file that cannot be opened is
    /// not reported; the stream then drops all text. A path that names the
    /// file the process's standard output or error writes to is written
    /// through that stream's own descriptor, and not truncated.
    TEV_API explicit LogStream(const std::string& fileName);
    /// Not copyable: the stream owns its destination and its lock.
    LogStream(const LogStream&) = delete;
    /// Not assignable, like the copy.
    LogStream& operator=(const LogStream&) = delete;
    /// Closes the file, writing out its buffered text, the unfinished line
    /// included; standard output receives the unfinished line but is neither
    /// flushed nor closed. No writer may still be using the stream.
    TEV_API ~LogStream();

    /// The filtering stream that log text is written to. Flushing it does not
    /// flush the file: complete lines reach the file when the stream's buffer
    /// fills, and at close; in line mode (`N_FLUSH=line`) each line before
    /// the call that writes its "\n" returns; on standard output each line
    /// goes into std::cout's buffer as it is completed. A file that failed to
    /// open makes it go bad on its first character and drop everything. A
    /// failed write does not: the lines it carried are lost and counted in
    /// the file. A stream the registry opened is bad for good after the
    /// registry's shutdown: clear() does not revive it.
    TEV_API std::ostream& ostr();

    /// Sets the calling thread's indentation on this stream, as
    /// LoggingInserter::setIndent(); take the stream's lock when other
    /// threads write to it.
    TEV_API void setIndent(int indent);
    /// The calling thread's indentation on this stream, 0 when it has never set
    /// one, as LoggingInserter::getIndent().
    TEV_API int getIndent() const;
    /// Adds prefix items to the stream, as LoggingInserter::setPrefixItems();
    /// items are never removed, and no lock is needed.
    TEV_API void setPrefixItems(unsigned int items);

    // The destination, its filtering stream and the lock; inside the library.
    struct Impl;

private:
    friend class LogManager;
    friend class LogStreamLocker;
    friend class FunctionLogger;

    // A stream without a destination, which drops everything written to it.
    LogStream();
    // A stream over an implementation made inside the library.
    explicit LogStream(Impl* implementation);

    Impl* impl;
};

/// @}

} // namespace Logging
} // namespace TEV
