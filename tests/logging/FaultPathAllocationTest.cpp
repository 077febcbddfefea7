// SPDX-License-Identifier: Apache-2.0
// The paths the library takes when something fails, and those it takes
// around fork and exit, allocate nothing: a heap that refuses every request
// would otherwise end the host with std::terminate there, since none of them
// can throw. Replaces the allocation functions, so an executable of its own.

#include "support/CountingAllocator.h"
#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TEV::Logging;

namespace {

// Where the exit reports the refused requests; set before the heap refuses.
const char* refusalsFile = nullptr;

// Runs after the library's own exit work, having been registered first.
void reportRefusals() {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld", support::refusedRequests());
    const int fd = open(refusalsFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0 && length > 0 && write(fd, text, std::size_t(length)) != length) _exit(60);
    if (fd >= 0) close(fd);
}

void line(const LogManager::LogIndex& index, const char* text) {
    LogStream& stream = LogManager::instance().getLogStream(index);
    LogStreamLocker lock(&stream);
    stream.ostr() << text << ' ' << 42 << '\n';
}

void setFileSizeLimit(rlim_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace

// With every request refused: lines through full buffers and write
// failures, the note that counts the lost ones, a fork (the handlers, in the
// parent and in the child, which then exits), and the exit itself, which
// writes everything out and closes the files.
TEST(FaultPathAllocation, FailuresForkAndExitAllocateNothing) {
    logtest::TempDir dir;
    const std::string buffered = dir.file("buffered.log"), lines = dir.file("lines.log");
    const std::string parentRefusals = dir.file("refusals"), childRefusals = dir.file("child-refusals");
    const logtest::Outcome o = logtest::runInChild(dir, [&] {
        refusalsFile = parentRefusals.c_str();
        std::atexit(&reportRefusals);
        signal(SIGXFSZ, SIG_IGN);
        const LogManager::LogIndex toBuffered = logtest::channel(1, "TEVT_NOALLOC", {buffered.c_str()});
        const LogManager::LogIndex toLines = logtest::channel(2, "TEVT_NOALLOC_LINES",
                                                              {lines.c_str(), nullptr, nullptr, "line"});
        { FunctionLogger trace("Test", "warmUp", toBuffered); } // the thread's indentation entry
        line(toLines, "before");
        support::refuseRequestsAbove(0);
        // More than a stream's buffer: written out on the way.
        for (int n = 0; n < 5000; ++n) {
            FunctionLogger trace("Test", "buffered", toBuffered);
            line(toBuffered, "a buffered line");
        }
        // Writes that fail (the file holds " before 42\n" alone), then one
        // that succeeds after the note.
        setFileSizeLimit(11);
        for (int n = 0; n < 10; ++n)
            line(toLines, "a line beyond the limit");
        setFileSizeLimit(RLIM_INFINITY);
        line(toLines, "after");
        std::cout.flush();
        const pid_t child = fork();
        if (child == 0) {
            refusalsFile = childRefusals.c_str();
            line(toLines, "child");
            std::exit(0);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(61);
    });
    ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
    EXPECT_EQ(logtest::readFile(parentRefusals), "0");
    EXPECT_EQ(logtest::readFile(childRefusals), "0");
    const std::string text = logtest::readFile(lines);
    EXPECT_EQ(logtest::countLines(text, " before 42"), 1);
    EXPECT_EQ(logtest::countLines(text, " after 42"), 1);
    EXPECT_EQ(logtest::countLines(text, " child 42"), 1);
    EXPECT_EQ(logtest::countLines(text, " tev_core: 10 lines (280 bytes) lost here: File too large"), 1) << text;
    const std::string traced = logtest::readFile(buffered);
    EXPECT_EQ(logtest::countLines(traced, "   a buffered line 42"), 5000);
    EXPECT_EQ(logtest::countLines(traced, " Exit  Test::buffered"), 5000);
}
