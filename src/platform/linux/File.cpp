// SPDX-License-Identifier: Apache-2.0
// Linux implementation of the file services.

#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace TEV {
namespace detail {

namespace {

constexpr long kProcFilesystem = 0x9fa0; // the kernel's magic number of /proc
constexpr int kMaximumLinks = 40;        // as many as the kernel follows in one path

FileIdentity identityOf(const struct stat& info) { return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)}; }

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileKind::Stream;
    return FileKind::Device;
}

// Descriptors 0 to 2 belong to the host even when it closed them: a log
// file there would receive what the host later writes to its standard
// streams.
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    (void)::close(fd);
    errno = error;
    return moved;
}

// The process's standard output or error when path names the file it writes
// to: that descriptor, duplicated, so that its writes and the library's
// share one offset.
bool hostStreamFor(const char* path, File& file) {
    struct stat named {};
    if (::stat(path, &named) != 0) return false;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        if (fstat(fd, &stream) != 0 || stream.st_dev != named.st_dev || stream.st_ino != named.st_ino) continue;
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) return false;
        file.handle = copy;
        file.kind = kindOf(stream.st_mode);
        file.hostStream = true;
        file.hasIdentity = true;
        file.identity = identityOf(stream);
        return true;
    }
    return false;
}

// Where a walk stands: an open directory, the working directory, or the root,
// whose entries are named by absolute paths (so that whatever translates
// absolute paths, an emulator's root among them, sees them as such).
struct Directory {
    int fd = AT_FDCWD;
    bool root = false;
    char rooted[NAME_MAX + 2];

    // name as the calls at() take it; null when it is too long.
    const char* at(const char* name) {
        if (!root) return name;
        const std::size_t length = std::strlen(name);
        if (length > NAME_MAX) return nullptr;
        rooted[0] = '/';
        std::memcpy(rooted + 1, name, length + 1);
        return rooted;
    }
    int stat(struct stat& info) const {
        return root ? ::stat("/", &info) : fd == AT_FDCWD ? ::stat(".", &info) : fstat(fd, &info);
    }
    int statfs(struct statfs& info) const {
        return root ? ::statfs("/", &info) : fd == AT_FDCWD ? ::statfs(".", &info) : fstatfs(fd, &info);
    }
    void close() {
        if (fd >= 0) (void)::close(fd);
        fd = AT_FDCWD;
        root = false;
    }
};

// The kernel's protected_symlinks rule, applied whatever the kernel's own
// setting: a link in a sticky, world-writable directory is followed only
// when its owner is the process's user or the directory's owner.
bool linkMayBeFollowed(const Directory& directory, const struct stat& link) {
    struct stat folder {};
    if (directory.stat(folder) != 0) return false;
    const bool sticky = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !sticky || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

bool onProcFilesystem(const Directory& directory) {
    struct statfs info {};
    return directory.statfs(info) == 0 && long(info.f_type) == kProcFilesystem;
}

// Walks path one name at a time, each looked up in the directory opened
// before it, so that no name can be swapped for a link between the check and
// the use: a link is only ever followed after its owner and directory passed
// the rule above. Links inside /proc (where /dev/stdout leads) are the
// kernel's own and are followed by the kernel. Returns the open descriptor,
// or -1 with the error in error.
int openWalking(const char* path, int flags, int& error) {
    char names[PATH_MAX * 2];
    std::size_t length = std::strlen(path);
    if (length == 0 || length >= PATH_MAX) {
        error = length == 0 ? ENOENT : ENAMETOOLONG;
        return -1;
    }
    // The names still to walk, kept at the end of the buffer so that a
    // link's target can be put before them.
    std::size_t start = sizeof names - length - 1;
    std::memcpy(names + start, path, length + 1);
    Directory directory;
    const auto fail = [&](int reason) {
        error = reason;
        directory.close();
        return -1;
    };
    int links = 0;
    for (int retries = 0;;) {
        if (names[start] == '/') {
            directory.close();
            directory.root = true;
        }
        while (names[start] == '/')
            ++start;
        char* name = names + start;
        char* end = std::strchr(name, '/');
        const bool last = end == nullptr || end[std::strspn(end, "/")] == '\0';
        if (end != nullptr) *end = '\0';
        const std::size_t next = end == nullptr ? start + std::strlen(name) : std::size_t(end - names) + 1;
        // The path was "/", or ended in "/".
        if (*name == '\0') return fail(EISDIR);
        const char* entry = directory.at(name);
        if (entry == nullptr) return fail(ENAMETOOLONG);
        int fd = last ? openat(directory.fd, entry, flags | O_NOFOLLOW, 0666)
                      : openat(directory.fd, entry, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            directory.close();
            if (last) return fd;
            directory.fd = fd;
            start = next;
            continue;
        }
        const int openError = errno;
        struct stat info {};
        if (fstatat(directory.fd, entry, &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(openError);
        if (!S_ISLNK(info.st_mode)) {
            // A link that another process swapped for a file or a directory
            // between the two calls: look at the name again, a few times.
            const bool swapped = last ? openError == ELOOP : S_ISDIR(info.st_mode);
            if (!swapped || ++retries > 8) return fail(openError);
            if (end != nullptr) *end = '/';
            continue;
        }
        if (++links > kMaximumLinks) return fail(ELOOP);
        if (!linkMayBeFollowed(directory, info)) return fail(kRefusedLinkError);
        if (onProcFilesystem(directory)) {
            fd = last ? openat(directory.fd, entry, flags, 0666)
                      : openat(directory.fd, entry, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || last) {
                const int result = fd;
                error = errno;
                directory.close();
                return result;
            }
            directory.close();
            directory.fd = fd;
            start = next;
            continue;
        }
        // The link's target takes its place before the names still to walk.
        char target[PATH_MAX];
        const ssize_t size = readlinkat(directory.fd, entry, target, sizeof target);
        if (size <= 0 || std::size_t(size) >= sizeof target) return fail(size < 0 ? errno : ENAMETOOLONG);
        const std::size_t rest = end == nullptr ? 0 : std::strlen(names + next);
        if (std::size_t(size) + 1 + rest + 1 > sizeof names) return fail(ENAMETOOLONG);
        char* restText = names + sizeof names - rest - 1;
        std::memmove(restText, names + next, rest + 1);
        start = std::size_t(restText - names) - (rest != 0 ? 1 : 0) - std::size_t(size);
        std::memcpy(names + start, target, std::size_t(size));
        if (rest != 0) names[start + std::size_t(size)] = '/';
        retries = 0;
    }
}

bool pipeSignalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// write() on a pipe with SIGPIPE blocked on this thread around the call; a
// SIGPIPE the call raised is then pending here, and taken back before the
// mask is restored. One pending before is the host's and stays.
ssize_t writeWithoutSignal(int fd, const char* data, std::size_t size, int& error) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    const bool blocked = pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) == 0;
    const bool pendingBefore = blocked && pipeSignalPending();
    const ssize_t written = ::write(fd, data, size);
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && blocked && !pendingBefore) {
        const timespec noWait{0, 0};
        int taken;
        do
            taken = sigtimedwait(&pipeSignal, nullptr, &noWait);
        while (taken < 0 && errno == EINTR);
    }
    if (blocked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    error = writeError;
    return written;
}

bool isSocket(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

int openFile(const char* path, OpenMode mode, File& file) noexcept {
    file = File();
    if (hostStreamFor(path, file)) return 0;
    // O_NONBLOCK only for the open itself: a FIFO without a reader fails with
    // ENXIO instead of waiting for one. Writes wait again, as on any pipe.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                      (mode == OpenMode::Truncate ? O_TRUNC : 0);
    int error = 0;
    int fd;
    do
        fd = openWalking(path, flags, error);
    while (fd < 0 && error == EINTR);
    if (fd < 0) return error;
    fd = aboveStandardStreams(fd);
    if (fd < 0) return errno;
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) (void)fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        file.kind = kindOf(info.st_mode);
        file.hasIdentity = true;
        file.identity = identityOf(info);
    }
    file.handle = fd;
    return 0;
}

bool pathIdentity(const char* path, FileIdentity& identity) noexcept {
    struct stat info {};
    if (::stat(path, &info) != 0) return false;
    identity = identityOf(info);
    return true;
}

long writeFile(const File& file, const char* data, std::size_t size, int& error) noexcept {
    const int fd = int(file.handle);
    ssize_t written;
    if (file.kind != FileKind::Stream) {
        written = ::write(fd, data, size);
        error = errno;
    } else {
        written = writeWithoutSignal(fd, data, size, error);
    }
    return long(written);
}

long writeFileWithoutWaiting(const File& file, const char* data, std::size_t size) noexcept {
    int error = 0;
    if (file.kind != FileKind::Stream) return writeFile(file, data, size, error);
    const int fd = int(file.handle);
    size = std::min(size, kAtomicStreamWrite);
    if (isSocket(fd)) {
        const ssize_t sent = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : long(sent);
    }
    // A pipe with room for a page takes a write of up to a page at once.
    pollfd ready{fd, POLLOUT, 0};
    int polled;
    do
        polled = ::poll(&ready, 1, 0);
    while (polled < 0 && errno == EINTR);
    if (polled <= 0 || (ready.revents & POLLOUT) == 0) return (ready.revents & (POLLERR | POLLHUP)) != 0 ? -1 : 0;
    return long(writeWithoutSignal(fd, data, size, error));
}

bool cutFileEnd(const File& file, std::size_t bytes) noexcept {
    if (file.kind != FileKind::Regular || file.hostStream || !file.isOpen()) return false;
    const int fd = int(file.handle);
    const off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat info {};
    // Another writer appended after the cut line: its text stays whole.
    if (end < 0 || off_t(bytes) > end || fstat(fd, &info) != 0 || info.st_size != end) return false;
    return ftruncate(fd, end - off_t(bytes)) == 0;
}

void closeFile(File& file) noexcept {
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    if (file.handle >= 0) (void)::close(int(file.handle));
    file = File();
}

void describeError(int error, char* text, std::size_t size) noexcept {
    if (size == 0) return;
    if (error == kRefusedLinkError) {
        std::snprintf(text, size, "%s",
                      "a symbolic link in a sticky world-writable directory, owned by another user");
        return;
    }
    // The GNU form returns its text, which need not be in the buffer.
    char own[128] = {};
    const char* message = strerror_r(error, own, sizeof own);
    std::snprintf(text, size, "%s", message != nullptr ? message : "unknown error");
}

void writeStandardError(const char* text, std::size_t size) noexcept {
    // A reader that takes nothing for a tenth of a second loses the line
    // rather than holding the host up.
    pollfd ready{STDERR_FILENO, POLLOUT, 0};
    int polled;
    do
        polled = ::poll(&ready, 1, 100);
    while (polled < 0 && errno == EINTR);
    if (polled <= 0 || (ready.revents & POLLOUT) == 0) return;
    int error = 0;
    while (size > 0) {
        const ssize_t written = writeWithoutSignal(STDERR_FILENO, text, size, error);
        if (written < 0 && error == EINTR) continue;
        if (written <= 0) return;
        text += written;
        size -= std::size_t(written);
    }
}

} // namespace detail
} // namespace TEV
