// SPDX-License-Identifier: Apache-2.0
// Windows implementation of the file services.

#include "platform/File.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace TEV {
namespace detail {

namespace {

bool identityOf(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information))
        return false;
    identity = {std::uint64_t(information.dwVolumeSerialNumber),
                (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

FileKind kindOf(HANDLE handle) {
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return FileKind::Regular;
    case FILE_TYPE_PIPE: return FileKind::Stream;
    default: return FileKind::Device;
    }
}

// The process's standard output or error when path names the file it writes
// to: that descriptor, duplicated, so that its writes and the library's
// share one offset.
bool hostStreamFor(const char* path, File& file) {
    FileIdentity named;
    if (!pathIdentity(path, named)) return false;
    for (const int fd : {1, 2}) {
        FileIdentity stream;
        if (!identityOf(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), stream) || stream != named) continue;
        const int copy = _dup(fd);
        if (copy < 0) return false;
        file.handle = copy;
        file.kind = FileKind::Regular;
        file.hostStream = true;
        file.hasIdentity = true;
        file.identity = stream;
        return true;
    }
    return false;
}

} // namespace

int openFile(const char* path, OpenMode mode, File& file) noexcept {
    file = File();
    if (hostStreamFor(path, file)) return 0;
    // Text mode, as the log files have always been written: "\n" becomes
    // CRLF. Opening a file never waits here.
    const int fd = _open(
        path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_TEXT | _O_NOINHERIT | (mode == OpenMode::Truncate ? _O_TRUNC : 0),
        _S_IREAD | _S_IWRITE);
    if (fd < 0) return errno;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    file.kind = kindOf(handle);
    file.hasIdentity = identityOf(handle, file.identity);
    file.handle = fd;
    return 0;
}

bool pathIdentity(const char* path, FileIdentity& identity) noexcept {
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool found = identityOf(handle, identity);
    CloseHandle(handle);
    return found;
}

// Windows raises no signal for a closed pipe: the write just fails.
long writeFile(const File& file, const char* data, std::size_t size, int& error) noexcept {
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : unsigned(size);
    const int written = _write(int(file.handle), data, chunk);
    if (written < 0) error = errno;
    return long(written);
}

// Nothing forks here, so nothing asks for a write that must not wait.
long writeFileWithoutWaiting(const File& file, const char* data, std::size_t size) noexcept {
    int error = 0;
    return writeFile(file, data, size, error);
}

// In text mode the bytes on disk are not the bytes written: no cut.
bool cutFileEnd(const File&, std::size_t) noexcept { return false; }

void closeFile(File& file) noexcept {
    if (file.handle >= 0) (void)_close(int(file.handle));
    file = File();
}

void describeError(int error, char* text, std::size_t size) noexcept {
    if (size == 0) return;
    if (strerror_s(text, size, error) != 0) std::snprintf(text, size, "error %d", error);
}

void writeStandardError(const char* text, std::size_t size) noexcept {
    while (size > 0) {
        const int written = _write(2, text, size > 0x4000u ? 0x4000u : unsigned(size));
        if (written <= 0) return;
        text += written;
        size -= std::size_t(written);
    }
}

} // namespace detail
} // namespace TEV
