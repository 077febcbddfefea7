// SPDX-License-Identifier: Apache-2.0
#pragma once

// Files the library writes to: opening at the end of a file, writes that
// never signal the process, identities, and the one line it may print on
// standard error. Portable code includes only this header; each operating
// system has one implementation file. Never installed.

#include <cstddef>
#include <cstdint>

namespace TEV {
namespace detail {

// What names one file whatever the spelling: device and file number.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) noexcept {
    return a.device == b.device && a.number == b.number;
}
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) noexcept { return !(a == b); }

enum class FileKind : unsigned char {
    Regular, // a file on a disk
    Stream,  // a pipe, FIFO or socket: a write may wait for the reader, or raise SIGPIPE
    Device,  // a terminal or another device
};

struct File {
    std::intptr_t handle = -1;
    FileKind kind = FileKind::Regular;
    // A duplicate of the process's standard output or error, because the
    // path named the file that one writes to: its offset is the host's.
    bool hostStream = false;
    bool hasIdentity = false;
    FileIdentity identity;

    bool isOpen() const noexcept { return handle >= 0; }
};

enum class OpenMode : unsigned char {
    Truncate, // an existing file is emptied first
    Keep,     // an existing file keeps what it holds
};

// The refusal of a path that passes through a symbolic link planted in a
// sticky, world-writable directory by someone other than the process's user
// or the directory's owner.
constexpr int kRefusedLinkError = -1;

// Opens path for writing, creating it when it is missing; every write lands
// at the end of the file, wherever other writers left it. Returns 0, or the
// system's error number (or kRefusedLinkError) with file left closed. Never
// waits: a FIFO without a reader fails at once. When path names the file the
// process's standard output or standard error writes to, file is a duplicate
// of that descriptor and nothing is truncated. The handle is not inherited
// across exec.
int openFile(const char* path, OpenMode mode, File& file) noexcept;

// The identity of what path names now; false when it names nothing.
bool pathIdentity(const char* path, FileIdentity& identity) noexcept;

// One write call: the count written (possibly short), or -1 with error set.
// Never signals the process: a SIGPIPE the write raises is consumed on the
// calling thread, and the signal mask, the disposition and a SIGPIPE already
// pending stay as they were.
long writeFile(const File& file, const char* data, std::size_t size, int& error) noexcept;

// At most this many bytes reach a pipe whole or not at all.
constexpr std::size_t kAtomicStreamWrite = 4096;

// One write that never waits: on a pipe or socket, at most kAtomicStreamWrite
// bytes, all of them or none (0) when the reader has no room now; elsewhere
// as writeFile(). -1 on an error.
long writeFileWithoutWaiting(const File& file, const char* data, std::size_t size) noexcept;

// Removes the last bytes of a regular file of the library's own (a line cut
// by a failed write), only while nothing was written after them; false when
// that is not possible.
bool cutFileEnd(const File& file, std::size_t bytes) noexcept;

void closeFile(File& file) noexcept;

// The system's text for an error number, in text (always terminated).
void describeError(int error, char* text, std::size_t size) noexcept;

// Writes text to the process's standard error in one call, without raising a
// signal and without waiting for a reader that takes nothing.
void writeStandardError(const char* text, std::size_t size) noexcept;

} // namespace detail
} // namespace TEV
