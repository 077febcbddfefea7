// SPDX-License-Identifier: Apache-2.0
#include <tev_core/logging/LogStream.h>

#include "logging/LogStreamImpl.h"
#include "platform/System.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace TEV {
namespace Logging {

namespace {

// Storage of each stream's line buffer: lines reach the file in blocks this
// large, so that the system call is cheap beside the characters themselves.
constexpr std::size_t kLineBufferSize = std::size_t{64} * 1024;

// ---------------------------------------------------------------- date text

// The date and time text of the last second this thread formatted: lines
// come far more often than seconds change, and the local-time conversion is
// the expensive part. Trivially constructible: no thread pays before first
// use. The default (dynamic) model: the library may be loaded into a host
// whose static TLS block is already used up; where the target has TLS
// descriptors the build selects them.
struct DateText {
    std::time_t second;
    unsigned char length; // 0: empty
    char text[40];
};
thread_local DateText lastDateText = {0, 0, {}};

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

// ---------------------------------------------------------------- indentation

// Bumped before any inserter's entries may be freed or reused (its
// destruction, an assignment over it), so that a thread never follows a
// cached entry into a map that is gone, even when a new inserter takes the
// old one's address. Whoever uses the new inserter learnt of it after the
// bump, so a relaxed load sees the bump. 64 bits: it never wraps.
std::atomic<std::uint64_t> inserterGeneration{0};

// The indentation entries a thread used last, on up to four inserters; valid
// while the generation is unchanged. Map nodes never move. Zero-initialised
// and trivially destructible, so a thread pays nothing before its first
// lookup and nothing when it ends. A forked child starts it afresh: its one
// thread is a new thread, with entries of its own.
struct IndentCache {
    struct Way {
        const LoggingInserter* inserter;
        int* entry;
        std::uint64_t generation;
    };
    Way ways[4];
    unsigned next;
};
thread_local IndentCache indentCache = {};

int* findIndent(const LoggingInserter& inserter, std::map<ThreadID, int>& indents) noexcept {
    const std::uint64_t generation = inserterGeneration.load(std::memory_order_relaxed);
    IndentCache& cache = indentCache;
    for (const IndentCache::Way& way : cache.ways)
        if (way.inserter == &inserter && way.generation == generation) return way.entry;
    const auto found = indents.find(ThreadID());
    if (found == indents.end()) return nullptr;
    cache.ways[cache.next++ % 4] = {&inserter, &found->second, generation};
    return &found->second;
}

// ---------------------------------------------------------------- prefix

// The prefix of a line: the thread's text, the date and time, and
// indentation + 1 spaces (in 64 bits: the indentation may be INT_MAX).
void writePrefix(std::streambuf& dest, unsigned int items, int indent) {
    long long spaces = static_cast<long long>(indent) + 1;
    if ((items & (LoggingInserter::ThreadId | LoggingInserter::DateTime)) == 0 && spaces <= 8) {
        // A few spaces go one by one, cheaper than a block write.
        for (; spaces > 0; --spaces)
            dest.sputc(' ');
        return;
    }
    // Gathered and written in one block: each write into the destination
    // buffer costs more than copying the few characters here.
    char text[96];
    std::size_t length = 0;
    if (items & LoggingInserter::ThreadId) {
        const detail::ThreadIdentity& self = detail::currentThread();
        std::memcpy(text, self.text, self.length);
        length = self.length;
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

// One character through the inserter: its prefix first when it begins a
// line. The one definition of the per-character path, inlined into the
// inserter's operator() and into the library streams' own path, where the
// destination's type is known.
template <class Destination>
__attribute__((always_inline)) inline int insertCharacter(const LoggingInserter& inserter, bool& atLineStart,
                                                          const std::atomic<unsigned int>& items, Destination& dest,
                                                          int ch) {
    // The state is stored only when it changes: this runs per character.
    if (__builtin_expect(atLineStart, false))
        return beginLine(dest, inserter, items.load(std::memory_order_relaxed), atLineStart, ch);
    if (__builtin_expect(ch == '\n', false)) atLineStart = true;
    return dest.sputc(std::streambuf::traits_type::to_char_type(ch));
}

// The position after the last "\n" of data, 0 when there is none.
std::size_t afterLastLine(const char* data, std::size_t size) noexcept {
    for (std::size_t i = size; i > 0; --i)
        if (data[i - 1] == '\n') return i;
    return 0;
}

} // namespace

void forgetThreadCachesInChild() noexcept {
    indentCache = IndentCache{};
    detail::forgetCurrentThread();
}

// ---------------------------------------------------------------- LoggingInserter

LoggingInserter::LoggingInserter() : indents(), prefixItems(0) {}

LoggingInserter::LoggingInserter(const LoggingInserter& other)
    : atLineStart(other.atLineStart),
      indents(other.indents),
      prefixItems(other.prefixItems.load(std::memory_order_relaxed)) {}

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
    // const_cast: the lookup only caches where the entry is.
    const int* entry = findIndent(*this, const_cast<std::map<ThreadID, int>&>(indents));
    return entry != nullptr ? *entry : 0;
}

void LoggingInserter::setIndent(int indent) {
    int* entry = findIndent(*this, indents);
    if (entry == nullptr) {
        entry = &indents[ThreadID()];
        indentCache.ways[indentCache.next++ % 4] = {this, entry, inserterGeneration.load(std::memory_order_relaxed)};
    }
    *entry = indent;
}

int LoggingInserter::operator()(std::streambuf& dest, int ch) {
    return insertCharacter(*this, atLineStart, prefixItems, dest, ch);
}

std::size_t LoggingInserter::write(std::streambuf& dest, const char* text, std::size_t count) {
    // Line by line: the prefix goes before a line's first character, and the
    // line-start state follows the last character tried, as it does when
    // each character passes through operator().
    std::size_t done = 0;
    while (done < count) {
        const char* line = text + done;
        const void* newline = std::memchr(line, '\n', count - done);
        const std::size_t size = newline != nullptr ? std::size_t(static_cast<const char*>(newline) - line) + 1
                                                    : count - done;
        if (atLineStart) writePrefix(dest, prefixItems.load(std::memory_order_relaxed), getIndent());
        atLineStart = line[size - 1] == '\n';
        const std::streamsize written = std::max<std::streamsize>(dest.sputn(line, std::streamsize(size)), 0);
        if (std::size_t(written) < size) {
            atLineStart = line[written] == '\n';
            return done + std::size_t(written);
        }
        done += size;
    }
    return done;
}

// ---------------------------------------------------------------- the filter

namespace {

std::streambuf* marked(LineBuffer* buffer, std::uintptr_t marks) noexcept {
    return reinterpret_cast<std::streambuf*>(reinterpret_cast<std::uintptr_t>(static_cast<std::streambuf*>(buffer)) |
                                             marks);
}

LineBuffer* lineBufferOf(std::uintptr_t destination) noexcept {
    return static_cast<LineBuffer*>(
        reinterpret_cast<std::streambuf*>(destination & ~(kLineBufferMark | kInsideMark)));
}

} // namespace

} // namespace Logging

namespace {

// The library stream's path in full: the mark around the inserter, and the
// line handed on after its "\n" in line mode.
__attribute__((noinline)) int filterThroughLineBuffer(std::streambuf*& dest, Logging::LoggingInserter& inserter,
                                                      std::atomic<unsigned int>& items, bool& atLineStart,
                                                      std::uintptr_t destination, int ch) {
    Logging::LineBuffer* const buffer = Logging::lineBufferOf(destination);
    if ((destination & Logging::kInsideMark) != 0) {
        buffer->sink().countReentrant(ch == '\n' ? 1 : 0, 1);
        return ch;
    }
    dest = reinterpret_cast<std::streambuf*>(destination | Logging::kInsideMark);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int result = Logging::insertCharacter(inserter, atLineStart, items, *buffer, ch);
    if (ch == '\n') buffer->lineEnded();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    dest = reinterpret_cast<std::streambuf*>(destination);
    return result;
}

} // namespace

// A host's own filter passes characters as the template does. A library
// stream's filter marks itself around each character, so that a signal
// handler's write in the middle of it is dropped before it touches the
// inserter or the buffer, and hands lines on after their "\n" in line mode.
// Most characters are neither the first of a line nor its end and find room
// in the buffer: they take the short way, which needs no stack frame.
int detail::filterCharacter(std::streambuf*& dest, Logging::LoggingInserter& inserter, int ch) {
    const auto destination = reinterpret_cast<std::uintptr_t>(dest);
    if (__builtin_expect((destination & Logging::kLineBufferMark) == 0, false))
        return dest == nullptr ? std::streambuf::traits_type::eof() : inserter(*dest, ch);
    if (__builtin_expect((destination & Logging::kInsideMark) == 0 && ch != '\n', true)) {
        Logging::LineBuffer* const buffer = Logging::lineBufferOf(destination);
        dest = reinterpret_cast<std::streambuf*>(destination | Logging::kInsideMark);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // The line-start state is read under the mark: a handler's line that
        // came just before it may have ended the line this character was to
        // continue, and the character then needs the next line's prefix.
        const bool stored = !inserter.atLineStart && buffer->tryPut(std::streambuf::traits_type::to_char_type(ch));
        std::atomic_signal_fence(std::memory_order_seq_cst);
        dest = reinterpret_cast<std::streambuf*>(destination);
        if (__builtin_expect(stored, true)) return ch;
    }
    return filterThroughLineBuffer(dest, inserter, inserter.prefixItems, inserter.atLineStart, destination, ch);
}

namespace Logging {

// ---------------------------------------------------------------- LineBuffer

LineBuffer::LineBuffer(Sink& destination) : out(&destination), storage(new char[kLineBufferSize]) {
    setp(storage.get(), storage.get() + kLineBufferSize);
}

int LineBuffer::overflow(int ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return 0;
    handOn(false);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

void LineBuffer::handOn(bool unfinishedToo) noexcept {
    const std::size_t count = held();
    if (count == 0) return;
    std::size_t end = unfinishedToo ? count : afterLastLine(pbase(), count);
    // One line fills the whole storage: it leaves in pieces.
    if (end == 0 && count == kLineBufferSize) end = count;
    if (end == 0) return;
    out->write(pbase(), end);
    pieceHanded = end == count && pbase()[end - 1] != '\n';
    keepFrom(end);
}

void LineBuffer::handOnWithoutWaiting() noexcept {
    const std::size_t end = afterLastLine(pbase(), held());
    if (end == 0) return;
    keepFrom(out->writeWithoutWaiting(pbase(), end));
}

bool LineBuffer::midLine() const noexcept {
    const std::size_t count = held();
    return count > 0 ? pbase()[count - 1] != '\n' : pieceHanded;
}

void LineBuffer::discard() noexcept {
    setp(storage.get(), storage.get() + kLineBufferSize);
    pieceHanded = false;
}

void LineBuffer::keepFrom(std::size_t offset) noexcept {
    const std::size_t count = held();
    if (offset == 0) return;
    std::memmove(storage.get(), storage.get() + offset, count - offset);
    setp(storage.get(), storage.get() + kLineBufferSize);
    pbump(int(count - offset));
}

// ---------------------------------------------------------------- LogStream::Impl

namespace {

// The trace line's text, when it fits; 0 otherwise.
std::size_t composeTrace(char (&text)[512], const char* head, const char* className, const char* functionName) {
    const std::size_t headLength = std::strlen(head);
    const std::size_t classLength = std::strlen(className);
    const std::size_t functionLength = std::strlen(functionName);
    const std::size_t length = headLength + classLength + 2 + functionLength + 1;
    if (length > sizeof text) return 0;
    char* out = text;
    out = static_cast<char*>(std::memcpy(out, head, headLength)) + headLength;
    out = static_cast<char*>(std::memcpy(out, className, classLength)) + classLength;
    *out++ = ':';
    *out++ = ':';
    out = static_cast<char*>(std::memcpy(out, functionName, functionLength)) + functionLength;
    *out = '\n';
    return length;
}

std::unique_ptr<LineBuffer> lineBufferFor(Sink* sink) {
    return sink != nullptr && sink->isOpen() ? std::make_unique<LineBuffer>(*sink) : nullptr;
}

// The thread sanitizer keeps its own record of each lock, which would still
// say "held" after the lock is made anew.
template <class Mutex>
void makeAnew(Mutex& lock) noexcept {
#if defined(__SANITIZE_THREAD__)
    // Taken once by this thread before the fork; released as far as the
    // sanitizer knows, then gone.
    __tsan_mutex_pre_unlock(&lock, 0);
    __tsan_mutex_post_unlock(&lock, 0);
    __tsan_mutex_destroy(&lock, 0);
#endif
    // The construction can only fail for want of resources; the lock then
    // stays as it was, and the child's logging with it.
    try {
        ::new (static_cast<void*>(&lock)) Mutex();
    } catch (...) {
    }
}

} // namespace

LogStream::Impl::Impl(const std::string& fileName, Sink* destination, std::unique_ptr<Sink> owned)
    : mutex(),
      name(fileName),
      ownedSink(std::move(owned)),
      sink(destination),
      lines(lineBufferFor(destination)),
      filter(lines.get()),
      filterBuffer(*static_cast<FilterBuffer*>(filter.rdbuf())) {
    if (lines) filterBuffer.dest = marked(lines.get(), kLineBufferMark);
}

LogStream::Impl::Impl()
    : mutex(),
      name(),
      sink(nullptr),
      filter(static_cast<std::streambuf*>(nullptr)),
      filterBuffer(*static_cast<FilterBuffer*>(filter.rdbuf())) {}

LogStream::Impl::~Impl() {
    // Everything the stream holds reaches the file before the sink closes.
    if (lines) lines->handOn(true);
}

bool LogStream::Impl::enterGuard() noexcept {
    const auto destination = reinterpret_cast<std::uintptr_t>(filterBuffer.dest);
    if ((destination & kLineBufferMark) == 0) return true;
    if ((destination & kInsideMark) != 0) return false;
    filterBuffer.dest = reinterpret_cast<std::streambuf*>(destination | kInsideMark);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

void LogStream::Impl::leaveGuard() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const auto destination = reinterpret_cast<std::uintptr_t>(filterBuffer.dest);
    filterBuffer.dest = reinterpret_cast<std::streambuf*>(destination & ~kInsideMark);
}

void LogStream::Impl::traceLine(const char* head, const char* className, const char* functionName, int change) {
    LoggingInserter& inserter = filterBuffer.inserter();
    char text[512];
    std::size_t length = 0;
    // The stream operators would pass the text through unchanged: the stream
    // is good, has no width to pad to and no stream tied to it, and writes
    // into its own filter.
    if (lines && className != nullptr && functionName != nullptr && filter.rdbuf() == &filterBuffer &&
        filter.rdstate() == std::ios_base::goodbit && filter.width() == 0 && filter.tie() == nullptr)
        length = composeTrace(text, head, className, functionName);
    if (change < 0) inserter.setIndent(inserter.getIndent() + change);
    if (length == 0) {
        filter << head << className << "::" << functionName << '\n';
    } else if (!enterGuard()) {
        sink->countReentrant(1, length);
    } else {
        const std::size_t written = inserter.write(*lines, text, length);
        lines->lineEnded();
        leaveGuard();
        if (written < length) filter.setstate(std::ios_base::badbit);
    }
    if (change > 0) inserter.setIndent(inserter.getIndent() + change);
}

void LogStream::Impl::closeLocked() noexcept {
    if (lines && enterGuard()) {
        lines->handOn(true);
        leaveGuard();
    }
    // With no buffer the stream is bad for good: clear() cannot revive it.
    // The line buffer stays for anything that still points at it. A host
    // that asked the stream to throw on a bad state gets no throw here.
    try {
        filter.rdbuf(nullptr);
    } catch (...) {
    }
}

void LogStream::Impl::handOnBeforeFork() noexcept {
    if (lines && enterGuard()) {
        lines->handOnWithoutWaiting();
        leaveGuard();
    }
}

void LogStream::Impl::handOnCompleteLines() noexcept {
    if (lines && enterGuard()) {
        lines->handOn(false);
        leaveGuard();
    }
}

void LogStream::Impl::afterForkInChild() noexcept {
    makeAnew(mutex);
    if (!lines) return;
    // The parent finishes its unfinished line; here the next character
    // starts a line of the child's own.
    if (lines->midLine()) (void)filterBuffer.inserter()(*lines, '\n');
    lines->discard();
    filterBuffer.dest = marked(lines.get(), kLineBufferMark);
}

// ---------------------------------------------------------------- LogStream

namespace {

std::unique_ptr<Sink> sinkOwnedBy(const std::string& fileName) {
    if (fileName == "cout") return std::make_unique<Sink>(detail::standardOutput().rdbuf());
    return std::make_unique<Sink>(fileName, detail::OpenMode::Truncate, false);
}

} // namespace

LogStream::LogStream(const std::string& fileName) : impl(nullptr) {
    std::unique_ptr<Sink> sink = sinkOwnedBy(fileName);
    Sink* destination = sink.get();
    impl = new Impl(fileName, destination, std::move(sink));
}

LogStream::LogStream() : impl(new Impl()) {}

LogStream::LogStream(Impl* implementation) : impl(implementation) {}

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
