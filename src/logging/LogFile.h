// SPDX-License-Identifier: Apache-2.0
#pragma once

// The buffer between a LogStream's filter and its file: it decides when text
// reaches the system, and keeps a failed write from stopping the stream.

#include "platform/System.h"

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>

namespace TEV {
namespace Logging {

// Invariants: the buffer holds text not yet handed to the system, and only
// whole lines leave it (a line longer than the whole buffer, and the writes
// made before a fork or at close, excepted). Buffered, text leaves when the
// buffer is full; in line mode, as soon as a line is complete, before the
// call that wrote its "\n" returns. A failed write drops the lines it carried,
// never stops the stream, and is followed by a line saying how many were lost
// at the next write that succeeds. A file that failed to open makes every
// character fail, so the filter over it goes bad. Nothing here locks: the
// stream's lock covers every call.
class LogFileBuffer : public std::streambuf {
public:
    LogFileBuffer(const std::string& name, bool lineMode);
    LogFileBuffer(const LogFileBuffer&) = delete;
    LogFileBuffer& operator=(const LogFileBuffer&) = delete;
    // Writes out what is left and closes the file.
    ~LogFileBuffer() override;

    bool isOpen() const { return file.handle >= 0; }
    const detail::LogFileHandle& handle() const { return file; }

    // From buffered to line mode: complete lines leave at once from now on.
    void setLineMode() noexcept;
    // Hands everything buffered to the system, a line in the middle
    // included: before a fork, so that the child inherits no text.
    void writeOut() noexcept;
    // In a forked child: the parent reports its own losses.
    void forgetLossesInChild() noexcept;
    // Writes out and closes; every later character fails.
    void close() noexcept;

protected:
    int overflow(int ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    std::size_t buffered() const noexcept;
    void setBuffered(std::size_t count) noexcept;
    void writeLines(bool partialLineToo) noexcept;
    void writeBlock(const char* data, std::size_t size) noexcept;
    bool writeAll(const char* data, std::size_t size, std::size_t& done, int& error) noexcept;
    void lose(const char* data, std::size_t size, std::size_t done, int error) noexcept;

    detail::LogFileHandle file;
    std::unique_ptr<char[]> storage;
    std::size_t used = 0; // line mode: the bytes held; buffered mode uses the put area
    bool lineMode;
    bool closed = false;
    // Lost since the last write that succeeded, and why.
    unsigned long long lostLines = 0;
    unsigned long long lostBytes = 0;
    int lostError = 0;
    bool endsMidLine = false; // a cut line stayed in a pipe
};

} // namespace Logging
} // namespace TEV
