// SPDX-License-Identifier: Apache-2.0
#include "logging/LogFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace TEV {
namespace Logging {

namespace {

// Log files are written in large blocks: the per-line cost of the system
// call is then small beside the characters themselves.
constexpr std::size_t capacity = std::size_t{64} * 1024;

std::size_t lineCount(const char* data, std::size_t size) { return std::size_t(std::count(data, data + size, '\n')); }

// The position after the last "\n" of data, 0 when there is none.
std::size_t afterLastLine(const char* data, std::size_t size) {
    for (std::size_t i = size; i > 0; --i)
        if (data[i - 1] == '\n') return i;
    return 0;
}

} // namespace

LogFileBuffer::LogFileBuffer(const std::string& name, bool lineModeWanted)
    : file(detail::openLogFile(name)), storage(new char[capacity]), lineMode(lineModeWanted) {
    if (isOpen() && !lineMode) setp(storage.get(), storage.get() + capacity);
}

LogFileBuffer::~LogFileBuffer() { close(); }

std::size_t LogFileBuffer::buffered() const noexcept { return lineMode ? used : std::size_t(pptr() - pbase()); }

void LogFileBuffer::setBuffered(std::size_t count) noexcept {
    if (lineMode) {
        used = count;
    } else {
        setp(storage.get(), storage.get() + capacity);
        pbump(int(count));
    }
}

void LogFileBuffer::setLineMode() noexcept {
    if (lineMode || closed) return;
    const std::size_t count = buffered();
    setp(nullptr, nullptr);
    lineMode = true;
    used = count;
    writeLines(false);
}

void LogFileBuffer::writeOut() noexcept {
    if (!closed && isOpen()) writeLines(true);
}

void LogFileBuffer::forgetLossesInChild() noexcept {
    lostLines = 0;
    lostBytes = 0;
    endsMidLine = false;
}

void LogFileBuffer::close() noexcept {
    if (closed) return;
    writeOut();
    setp(nullptr, nullptr);
    used = 0;
    closed = true;
    storage.reset();
    detail::closeLogFile(file);
}

int LogFileBuffer::overflow(int ch) {
    if (closed || !isOpen()) return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return 0;
    if (buffered() == capacity) writeLines(false);
    const char c = traits_type::to_char_type(ch);
    if (lineMode) {
        storage[used++] = c;
        if (c == '\n') writeLines(false);
    } else {
        *pptr() = c;
        pbump(1);
    }
    return ch;
}

std::streamsize LogFileBuffer::xsputn(const char* text, std::streamsize count) {
    if (closed || !isOpen()) return 0;
    bool endsLine = false;
    for (std::streamsize left = count; left > 0;) {
        std::size_t held = buffered();
        if (held == capacity) {
            writeLines(false);
            held = buffered();
        }
        const std::size_t part = std::min(capacity - held, std::size_t(left));
        std::memcpy(storage.get() + held, text, part);
        endsLine = endsLine || std::memchr(text, '\n', part) != nullptr;
        setBuffered(held + part);
        text += part;
        left -= std::streamsize(part);
    }
    if (lineMode && endsLine) writeLines(false);
    return count;
}

void LogFileBuffer::writeLines(bool partialLineToo) noexcept {
    const std::size_t held = buffered();
    if (held == 0) return;
    std::size_t end = partialLineToo ? held : afterLastLine(storage.get(), held);
    // One line fills the whole buffer: it leaves in pieces.
    if (end == 0 && held == capacity) end = held;
    if (end == 0) return;
    writeBlock(storage.get(), end);
    std::memmove(storage.get(), storage.get() + end, held - end);
    setBuffered(held - end);
}

bool LogFileBuffer::writeAll(const char* data, std::size_t size, std::size_t& done, int& error) noexcept {
    done = 0;
    while (done < size) {
        int writeError = 0;
        const long written = detail::writeLogFile(file, data + done, size - done, writeError);
        if (written > 0) {
            done += std::size_t(written);
        } else if (written < 0 && writeError == EINTR) {
            continue;
        } else {
            // Nothing written and no error: the destination takes no more.
            error = written < 0 ? writeError : EIO;
            return false;
        }
    }
    return true;
}

// The block did not reach the file whole; only whole lines may stay there.
void LogFileBuffer::lose(const char* data, std::size_t size, std::size_t done, int error) noexcept {
    std::size_t kept = done;
    if (done > 0 && data[done - 1] != '\n') {
        const std::size_t lineStart = afterLastLine(data, done);
        // A pipe keeps what it took; the count line then starts a fresh line.
        if (!detail::cutLogFileEnd(file, done - lineStart)) endsMidLine = true;
        kept = lineStart;
    }
    lostLines += lineCount(data + kept, size - kept);
    lostBytes += size - kept;
    lostError = error;
}

void LogFileBuffer::writeBlock(const char* data, std::size_t size) noexcept {
    std::size_t done = 0;
    int error = 0;
    if (lostLines != 0 || lostBytes != 0) {
        char note[256];
        const std::string reason = detail::errorText(lostError);
        const int length = std::snprintf(note, sizeof note, "%s tev_core: %llu lines (%llu bytes) lost here: %s\n",
                                         endsMidLine ? "\n" : "", lostLines, lostBytes, reason.c_str());
        const std::size_t noteSize = length < 0 ? 0 : std::min(std::size_t(length), sizeof note - 1);
        if (!writeAll(note, noteSize, done, error)) {
            // The note is no log line: cut what reached the file and count
            // the block as lost with the rest.
            if (done > 0 && !detail::cutLogFileEnd(file, done)) endsMidLine = true;
            lose(data, size, 0, error);
            return;
        }
        lostLines = 0;
        lostBytes = 0;
        endsMidLine = false;
    }
    if (!writeAll(data, size, done, error)) lose(data, size, done, error);
}

} // namespace Logging
} // namespace TEV
