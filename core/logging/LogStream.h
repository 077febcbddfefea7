#pragma once

// Prefixing log streams: a stream buffer that passes every character through
// an inserter, the inserter that starts each line with its prefix and the
// writing thread's indentation, and LogStream, one open log destination.

#include <tev_core/Export.h>
#include <tev_core/platform/Platform.h>

#include <atomic>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>

namespace TEV {

namespace detail {
// The lock of one LogStream, defined inside the library.
class LogStreamMutex;
} // namespace detail

namespace Logging {

// A stream buffer without a put area: every character reaches overflow(),
// which hands it with the destination buffer to the inserter. The buffer never
// flushes, owns or deletes its destination. Inserter needs a default
// constructor and int operator()(std::streambuf& dest, int ch), which writes ch
// (and whatever it adds) to dest and returns the result of writing ch.
template <class Inserter>
class FilteringOutputStreambuf : public std::streambuf {
public:
    explicit FilteringOutputStreambuf(std::streambuf* destination) : dest(destination), inserter_() {}
    FilteringOutputStreambuf(const FilteringOutputStreambuf&) = delete;
    FilteringOutputStreambuf& operator=(const FilteringOutputStreambuf&) = delete;
    // Neither flushes nor touches the destination.
    ~FilteringOutputStreambuf() override;

    Inserter& inserter() { return inserter_; }
    const Inserter& inserter() const { return inserter_; }

    // EOF asks for sync(); without a destination every character fails.
    int overflow(int ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return sync();
        if (dest == nullptr)
            return traits_type::eof();
        return inserter_(*dest, ch);
    }
    // Output only.
    int underflow() override { return traits_type::eof(); }
    // Succeeds without forwarding: flushing the filter does not flush the
    // destination, whose own buffer decides when text reaches the file.
    int sync() override { return 0; }

private:
    std::streambuf* dest;
    Inserter inserter_;
};

// An output stream over a FilteringOutputStreambuf. Only the destination's
// buffer is used; its format flags, fill, width and state play no part.
template <class Inserter>
class FilteringOStream : private FilteringOutputStreambuf<Inserter>, public std::ostream {
public:
    // Filters into dest.rdbuf() as it is at this moment.
    explicit FilteringOStream(std::ostream& dest) : FilteringOStream(dest.rdbuf()) {}
    // Filters into dest; with null every write fails and the stream goes bad.
    explicit FilteringOStream(std::streambuf* dest)
        : FilteringOutputStreambuf<Inserter>(dest),
          std::ostream(static_cast<std::streambuf*>(this)) {}
    ~FilteringOStream() override;

    Inserter& inserter() { return FilteringOutputStreambuf<Inserter>::inserter(); }
    const Inserter& inserter() const { return FilteringOutputStreambuf<Inserter>::inserter(); }

    // Both bases have these; callers mean the stream's.
    using std::ostream::getloc;
    using std::ostream::imbue;
};

// Out of the class bodies, so not inline: a DLL exports the library's
// instances of them, which callers destroy directly.
template <class Inserter>
FilteringOutputStreambuf<Inserter>::~FilteringOutputStreambuf() {}

template <class Inserter>
FilteringOStream<Inserter>::~FilteringOStream() {}

// Writes the prefix of each line before its first character: the writing
// thread's identity (item 2), the local date and time (item 1), then the
// thread's indentation plus one space. The line-start state is one per
// inserter; the indentation is kept per thread. Nothing here locks.
class LoggingInserter {
public:
    enum PrefixItem : unsigned int { DateTime = 1, ThreadId = 2 };

    TEV_API LoggingInserter();
    TEV_API LoggingInserter(const LoggingInserter& other);
    TEV_API LoggingInserter& operator=(const LoggingInserter& other);
    TEV_API ~LoggingInserter();

    // Writes ch to dest, preceded by the line prefix when ch begins a line.
    // Returns the result of writing ch; failures of the prefix are ignored.
    TEV_API int operator()(std::streambuf& dest, int ch);

    // Adds items to the set; items are never removed. Bits other than 1 and 2
    // are kept but change nothing. Safe beside a thread writing through the
    // inserter: the registry adds a channel's items to a shared stream under
    // its own lock, not the stream's.
    void setPrefixItems(unsigned int items) { prefixItems.fetch_or(items, std::memory_order_relaxed); }
    // The calling thread's indentation, 0 when it has never set one.
    TEV_API int getIndent() const;
    // Sets the calling thread's indentation; any value, negative ones too.
    TEV_API void setIndent(int indent);

private:
    bool atLineStart;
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

// One log destination: standard output for the name "cout" (exactly), any
// other name a file, created or truncated at construction. The file stays open
// for the stream's life, or until the registry shuts down at unload or exit,
// which writes out and closes the file and makes the stream drop all further
// text; destruction writes out all buffered text. Nothing here locks: threads
// sharing a stream serialise through LogStreamLocker.
class LogStream {
public:
    TEV_API explicit LogStream(const std::string& fileName);
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;
    TEV_API ~LogStream();

    // The filtering stream that log text is written to. Flushing it does not
    // flush the file. A file that failed to open makes the stream go bad on
    // its first character and drop everything.
    TEV_API std::ostream& ostr();

    TEV_API void setIndent(int indent);
    TEV_API int getIndent() const;
    TEV_API void setPrefixItems(unsigned int items);

    // The destination, its filtering stream and the lock; inside the library.
    struct Impl;

private:
    friend class LogManager;
    friend class LogStreamLocker;

    // A stream without a destination, which drops everything written to it.
    LogStream();

    Impl* impl;
};

} // namespace Logging
} // namespace TEV
