// SPDX-License-Identifier: Apache-2.0
#include <tev_core/logging/LogStream.h>

#include "logging/LogStreamImpl.h"
#include "platform/System.h"

#include <algorithm>
#include <cstring>
#include <ctime>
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

LoggingInserter& LoggingInserter::operator=(const LoggingInserter& other) {
    atLineStart = other.atLineStart;
    indents = other.indents;
    prefixItems.store(other.prefixItems.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

LoggingInserter::~LoggingInserter() = default;

int LoggingInserter::getIndent() const {
    const auto found = indents.find(ThreadID());
    return found == indents.end() ? 0 : found->second;
}

void LoggingInserter::setIndent(int indent) { indents[ThreadID()] = indent; }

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
