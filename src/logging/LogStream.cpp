// SPDX-License-Identifier: Apache-2.0
#include <tev_core/logging/LogStream.h>

#include "logging/LogStreamAccess.h"
#include "logging/LogStreamImpl.h"
#include "platform/System.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>

#include <boost/thread/lock_guard.hpp>

namespace TEV {
namespace Logging {

namespace {

// The date and time text of the last second this thread formatted, and the
// text of the thread that formatted it. Lines come far more often than
// seconds change, and the local-time conversion is the expensive part.
// Trivially constructible: no thread pays before first use.
struct DateText {
    std::time_t second;
    unsigned char length; // 0: empty
    char text[40];
    // The ThreadID the thread text belongs to (a forked child's thread has
    // another), copied bytewise: ThreadID is trivially copyable.
    unsigned char owner[sizeof(ThreadID)];
    unsigned char threadLength; // 0: empty
    char threadText[16];
};
// The default (dynamic) model: the library may be loaded into a host whose
// static TLS block is already used up. Where the target has TLS descriptors
// the build selects them, which keeps the access close to a fixed offset.
thread_local DateText lastDateText = {0, 0, {}, {}, 0, {}};

char* writeNumber(char* out, int value, int minimumDigits) {
    char digits[12];
    int count = 0;
    // Through unsigned, so that the most negative int prints correctly.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count < minimumDigits)
        digits[count++] = '0';
    if (value < 0) *out++ = '-';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// "YYYY/MM/DD HH:MM:SS" in local time; the year has no width, every other
// field two digits at least. Uses the re-entrant conversion: the shared
// static result of localtime is not safe beside other threads.
const DateText& currentDateText() {
    const std::time_t now = std::time(nullptr);
    DateText& date = lastDateText;
    if (date.length == 0 || date.second != now) {
        std::tm local{};
        if (!detail::localTime(now, local)) std::memset(&local, 0, sizeof local);
        char* out = date.text;
        out = writeNumber(out, local.tm_year + 1900, 1);
        *out++ = '/';
        out = writeNumber(out, local.tm_mon + 1, 2);
        *out++ = '/';
        out = writeNumber(out, local.tm_mday, 2);
        *out++ = ' ';
        out = writeNumber(out, local.tm_hour, 2);
        *out++ = ':';
        out = writeNumber(out, local.tm_min, 2);
        *out++ = ':';
        out = writeNumber(out, local.tm_sec, 2);
        date.second = now;
        date.length = static_cast<unsigned char>(out - date.text);
    }
    return date;
}

} // namespace

// ---------------------------------------------------------------- LoggingInserter

LoggingInserter::LoggingInserter() : indents(), prefixItems(0) {}

LoggingInserter::LoggingInserter(const LoggingInserter& other)
    : atLineStart(other.atLineStart),
      indents(other.indents),
      prefixItems(other.prefixItems.load(std::memory_order_relaxed)) {}

namespace {

// Bumped before any inserter's entries may be freed or reused (its
// destruction, an assignment over it), so that a thread never follows a
// cached entry into a map that is gone, even when a new inserter takes the
// old one's address. Whoever uses the new inserter learnt of it after the
// bump, so a relaxed load sees the bump. 64 bits: it never wraps.
std::atomic<std::uint64_t> inserterGeneration{0};

// The indentation entries a thread used last, on up to four inserters. An
// entry is valid while the generation is unchanged and the thread's identity
// is the one it was found for: a forked child's thread has another identity,
// and so its own entries. Zero-initialised and trivially destructible, so a
// thread pays nothing before its first lookup and nothing when it ends.
struct IndentCache {
    struct Way {
        const LoggingInserter* inserter;
        int* entry;
        std::uint64_t generation;
        std::uint32_t thread;
    };
    Way ways[4];
    unsigned next;
};
thread_local IndentCache indentCache = {};

int* remember(IndentCache& cache, const LoggingInserter& inserter, std::uint64_t generation, std::uint32_t thread,
              int* entry) noexcept {
    IndentCache::Way& way = cache.ways[cache.next++ % 4];
    way = {&inserter, entry, generation, thread};
    return entry;
}

} // namespace

LoggingInserter& LoggingInserter::operator=(const LoggingInserter& other) {
    // Bumped first: the copy below may free or reuse this map's nodes.
    inserterGeneration.fetch_add(1, std::memory_order_relaxed);
    atLineStart = other.atLineStart;
    indents = other.indents;
    prefixItems.store(other.prefixItems.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

LoggingInserter::~LoggingInserter() { inserterGeneration.fetch_add(1, std::memory_order_relaxed); }

int LoggingInserter::getIndent() const {
    const int* entry = detail::LogStreamAccess::findIndent(*this);
    return entry != nullptr ? *entry : 0;
}

void LoggingInserter::setIndent(int indent) { detail::LogStreamAccess::indentEntry(*this) = indent; }

} // namespace Logging

namespace detail {

int* LogStreamAccess::findIndent(const Logging::LoggingInserter& inserter) noexcept {
    const std::uint32_t thread = currentThreadId();
    const std::uint64_t generation = Logging::inserterGeneration.load(std::memory_order_relaxed);
    Logging::IndentCache& cache = Logging::indentCache;
    for (const Logging::IndentCache::Way& way : cache.ways)
        if (way.inserter == &inserter && way.thread == thread && way.generation == generation) return way.entry;
    // const_cast: the cache hands the entry to indentEntry() too, which is
    // only ever called on an inserter that is not const.
    auto& indents = const_cast<std::map<ThreadID, int>&>(inserter.indents);
    const auto found = indents.find(ThreadID());
    if (found == indents.end()) return nullptr;
    return Logging::remember(cache, inserter, generation, thread, &found->second);
}

int& LogStreamAccess::indentEntry(Logging::LoggingInserter& inserter) {
    if (int* entry = findIndent(inserter)) return *entry;
    int& entry = inserter.indents[ThreadID()];
    return *Logging::remember(Logging::indentCache, inserter,
                              Logging::inserterGeneration.load(std::memory_order_relaxed), currentThreadId(), &entry);
}

} // namespace detail

namespace Logging {

namespace {

void writePrefix(std::streambuf& dest, unsigned int items, int indent) {
    // In 64 bits: the indentation may be INT_MAX.
    long long spaces = static_cast<long long>(indent) + 1;
    if ((items & (LoggingInserter::ThreadId | LoggingInserter::DateTime)) == 0 && spaces <= 8) {
        // A few spaces go one by one, cheaper than a block write.
        for (; spaces > 0; --spaces)
            dest.sputc(' ');
        return;
    }
    // The prefix is gathered and written in one block: each write into the
    // destination buffer costs more than copying the few characters here.
    char text[96];
    std::size_t length = 0;
    if (items & LoggingInserter::ThreadId) {
        DateText& cache = lastDateText;
        const ThreadID self;
        ThreadID owner(self);
        std::memcpy(static_cast<void*>(&owner), cache.owner, sizeof owner);
        if (cache.threadLength == 0 || owner != self) {
            const std::string id = self.asString();
            cache.threadLength = 0;
            if (id.size() <= sizeof cache.threadText) {
                std::memcpy(cache.owner, static_cast<const void*>(&self), sizeof self);
                std::memcpy(cache.threadText, id.data(), id.size());
                cache.threadLength = static_cast<unsigned char>(id.size());
            } else {
                // Longer than any identifier the platforms make: not cached.
                dest.sputn(id.data(), std::streamsize(id.size()));
            }
        }
        std::memcpy(text + length, cache.threadText, cache.threadLength);
        length += cache.threadLength;
        text[length++] = ' ';
    }
    if (items & LoggingInserter::DateTime) {
        const DateText& date = currentDateText();
        std::memcpy(text + length, date.text, date.length);
        length += date.length;
        text[length++] = ' ';
    }
    static const char blanks[] = "                                ";
    constexpr long long chunk = sizeof blanks - 1;
    if (spaces > 0 && spaces <= chunk) {
        std::memcpy(text + length, blanks, std::size_t(spaces));
        length += std::size_t(spaces);
        spaces = 0;
    }
    dest.sputn(text, std::streamsize(length));
    for (; spaces > 0; spaces -= chunk)
        dest.sputn(blanks, std::streamsize(std::min(spaces, chunk)));
}

// The first character of a line, out of the per-character path, so that the
// path itself needs no frame: it ends in a jump here or into the
// destination's buffer.
__attribute__((noinline)) int beginLine(std::streambuf& dest, const LoggingInserter& inserter, unsigned int items,
                                        bool& atLineStart, int ch) {
    writePrefix(dest, items, inserter.getIndent());
    atLineStart = ch == '\n';
    return dest.sputc(std::streambuf::traits_type::to_char_type(ch));
}

} // namespace

int LoggingInserter::operator()(std::streambuf& dest, int ch) {
    // The state is stored only when it changes: this runs per character.
    if (__builtin_expect(atLineStart, false))
        return beginLine(dest, *this, prefixItems.load(std::memory_order_relaxed), atLineStart, ch);
    if (__builtin_expect(ch == '\n', false)) atLineStart = true;
    return dest.sputc(std::streambuf::traits_type::to_char_type(ch));
}

} // namespace Logging

// ---------------------------------------------------------------- trace lines

namespace detail {

std::size_t LogStreamAccess::insert(Logging::LoggingInserter& inserter, std::streambuf& dest, const char* text,
                                    std::size_t length, int indent) {
    // Line by line: the prefix goes before a line's first character, and the
    // line-start state follows the last character tried, as it does when
    // each character passes through the inserter.
    std::size_t done = 0;
    while (done < length) {
        const char* line = text + done;
        const void* newline = std::memchr(line, '\n', length - done);
        const std::size_t size = newline != nullptr ? std::size_t(static_cast<const char*>(newline) - line) + 1
                                                    : length - done;
        if (inserter.atLineStart)
            Logging::writePrefix(dest, inserter.prefixItems.load(std::memory_order_relaxed), indent);
        inserter.atLineStart = line[size - 1] == '\n';
        const std::streamsize written = std::max<std::streamsize>(dest.sputn(line, std::streamsize(size)), 0);
        if (std::size_t(written) < size) {
            inserter.atLineStart = line[written] == '\n';
            return done + std::size_t(written);
        }
        done += size;
    }
    return done;
}

namespace {

using Filter = Logging::FilteringOStream<Logging::LoggingInserter>;
using FilterBuffer = Logging::FilteringOutputStreambuf<Logging::LoggingInserter>;

// Writes the line as one block when the stream operators would pass every
// character through unchanged (the stream good, no width, no tie to flush, no
// exceptions asked for, its own filtering buffer in place); otherwise returns
// false and writes nothing.
bool writeTraceLine(Filter& filter, const std::streambuf* ownBuffer, std::streambuf* dest,
                    Logging::LoggingInserter& inserter, const char* head, const char* className,
                    const char* functionName, int indent) {
    if (filter.rdbuf() != ownBuffer || filter.rdstate() != std::ios_base::goodbit || filter.width() != 0 ||
        filter.tie() != nullptr || filter.exceptions() != std::ios_base::goodbit || className == nullptr ||
        functionName == nullptr)
        return false;
    if (dest == nullptr) {
        // The first character fails before reaching the inserter.
        filter.setstate(std::ios_base::badbit);
        return true;
    }
    // The operators catch what the buffer throws and only mark the stream
    // bad; so does this, for the standard exceptions. Anything else, a
    // thread's cancellation among them, passes on.
    try {
        const std::size_t headLength = std::strlen(head);
        const std::size_t classLength = std::strlen(className);
        const std::size_t functionLength = std::strlen(functionName);
        const std::size_t length = headLength + classLength + 2 + functionLength + 1;
        char text[256];
        std::size_t written;
        if (length <= sizeof text) {
            char* out = text;
            out = static_cast<char*>(std::memcpy(out, head, headLength)) + headLength;
            out = static_cast<char*>(std::memcpy(out, className, classLength)) + classLength;
            *out++ = ':';
            *out++ = ':';
            out = static_cast<char*>(std::memcpy(out, functionName, functionLength)) + functionLength;
            *out = '\n';
            written = LogStreamAccess::insert(inserter, *dest, text, length, indent);
        } else {
            // Piece by piece, stopping where a piece falls short.
            const struct {
                const char* text;
                std::size_t length;
            } pieces[] = {
                {head, headLength}, {className, classLength}, {"::", 2}, {functionName, functionLength}, {"\n", 1}};
            written = 0;
            for (const auto& piece : pieces) {
                const std::size_t done = LogStreamAccess::insert(inserter, *dest, piece.text, piece.length, indent);
                written += done;
                if (done < piece.length) break;
            }
        }
        if (written < length) filter.setstate(std::ios_base::badbit);
    } catch (const std::exception&) {
        filter.setstate(std::ios_base::badbit);
    }
    return true;
}

} // namespace

void LogStreamAccess::traceEnter(Logging::LogStream& stream, const char* className, const char* functionName) {
    Filter& filter = stream.impl->filter;
    FilterBuffer& buffer = filter;
    Logging::LoggingInserter& inserter = buffer.inserter_;
    // The line at the indentation before the raise; the entry is made only
    // after the line, as setIndent() would make it.
    int* entry = findIndent(inserter);
    const int indent = entry != nullptr ? *entry : 0;
    if (!writeTraceLine(filter, &buffer, buffer.dest, inserter, "Enter ", className, functionName, indent))
        filter << "Enter " << className << "::" << functionName << '\n';
    if (entry == nullptr) entry = &indentEntry(inserter);
    *entry = *entry + 2;
}

void LogStreamAccess::traceExit(Logging::LogStream& stream, const char* className, const char* functionName) {
    Filter& filter = stream.impl->filter;
    FilterBuffer& buffer = filter;
    int& entry = indentEntry(buffer.inserter_);
    entry = entry - 2;
    if (!writeTraceLine(filter, &buffer, buffer.dest, buffer.inserter_, "Exit  ", className, functionName, entry))
        filter << "Exit  " << className << "::" << functionName << '\n';
}

} // namespace detail

namespace Logging {

// ---------------------------------------------------------------- LogStream

namespace {

// A failure to open is not reported: the buffer then fails every character
// and the stream's text is lost.
std::unique_ptr<LogFileBuffer> fileUnlessStandardOutput(const std::string& fileName, bool lineMode) {
    return fileName == "cout" ? nullptr : std::make_unique<LogFileBuffer>(fileName, lineMode);
}

} // namespace

LogStream::Impl::Impl(const std::string& fileName, bool lineMode)
    : mutex(),
      fileBuffer(fileUnlessStandardOutput(fileName, lineMode)),
      filter(fileBuffer ? static_cast<std::streambuf*>(fileBuffer.get()) : detail::standardOutput().rdbuf()) {}

LogStream::Impl::Impl() : mutex(), fileBuffer(), filter(static_cast<std::streambuf*>(nullptr)) {}

LogStream::Impl::~Impl() {
    // The file first: closing it writes out its buffer. The filter never
    // touches its destination on the way out, and standard output is left
    // open and unflushed.
    fileBuffer.reset();
}

void LogStream::Impl::shutDown() noexcept {
    boost::lock_guard<boost::recursive_mutex> lock(mutex);
    shutDownLocked();
}

void LogStream::Impl::shutDownLocked() noexcept {
    // With no buffer the stream is bad for good: clear() cannot revive it.
    // The file buffer stays, closed, for anything that still points at it.
    filter.rdbuf(nullptr);
    if (fileBuffer) fileBuffer->close();
}

LogStream::LogStream(const std::string& fileName) : impl(new Impl(fileName)) {}

LogStream::LogStream() : impl(new Impl()) {}

LogStream::~LogStream() { delete impl; }

std::ostream& LogStream::ostr() { return impl->filter; }

void LogStream::setIndent(int indent) { impl->filter.inserter().setIndent(indent); }

int LogStream::getIndent() const { return impl->filter.inserter().getIndent(); }

void LogStream::setPrefixItems(unsigned int items) { impl->filter.inserter().setPrefixItems(items); }

// After the inserter's definition, so that overflow() takes its
// per-character path inline.
template class FilteringOutputStreambuf<LoggingInserter>;
template class FilteringOStream<LoggingInserter>;

} // namespace Logging
} // namespace TEV
