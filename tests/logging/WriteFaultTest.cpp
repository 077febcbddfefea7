// SPDX-License-Identifier: Apache-2.0
// Write failures injected by the executable's own write(), which replaces the
// C library's for the library too: a table of scripted results (errors and
// short writes) against the text the file must hold afterwards. In line mode
// each complete line is one write, so each scripted result meets one line.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using namespace TEV::Logging;

namespace {

// One scripted call: pass everything, pass the first bytes only, or fail.
struct Step {
    enum Kind { Pass, Short, Fail } kind;
    long value; // bytes for Short, errno for Fail
};

// The test fills the script and resets the position before it sets gActive; write() below then
// takes one step per intercepted call.
std::vector<Step> gScript;
std::size_t gNext = 0;
bool gActive = false;
int gCalls = 0;

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    // Descriptors 0 to 2 pass through untouched, so console output uses up no step. Any other
    // descriptor written while gActive is set does.
    if (gActive && fd > 2) {
        ++gCalls;
        // Calls past the end of the script pass, so an empty script lets everything through and a
        // row lists steps only up to its last fault.
        const Step step = gNext < gScript.size() ? gScript[gNext++] : Step{Step::Pass, 0};
        if (step.kind == Step::Fail) {
            errno = int(step.value);
            return -1;
        }
        // The min keeps a Short step from reading past the caller's data. With Short 3, an 8-byte
        // line puts 3 bytes in the file and returns 3, leaving 5 for the caller to send again;
        // Short 0 returns 0 and sets no errno.
        if (step.kind == Step::Short) size = std::min(size, std::size_t(step.value));
    }
    // The system call is made directly because calling write() here would re-enter this function.
    return syscall(SYS_write, fd, data, size);
}

namespace {

std::string note(int lines, int bytes, int error) {
    return " tev_core: " + std::to_string(lines) + " lines (" + std::to_string(bytes) +
           " bytes) lost here: " + std::strerror(error) + "\n";
}

// Six lines " line k\n" of 8 bytes each, one write each.
std::string lineText(int k) { return " line " + std::to_string(k) + "\n"; }

// Both ends are included: from 3 to 6 gives four lines, and from greater than to gives an empty
// text.
std::string linesExcept(std::vector<int> lost, int from, int to) {
    std::string text;
    for (int k = from; k <= to; ++k)
        if (std::find(lost.begin(), lost.end(), k) == lost.end()) text += lineText(k);
    return text;
}

} // namespace

TEST(LogWriteFaults, EachScriptedFailureLosesCountedWholeLines) {
    struct Row {
        const char* label;
        std::vector<Step> script;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"all pass", {}, linesExcept({}, 1, 6)},
        {"EINTR is retried", {{Step::Fail, EINTR}, {Step::Fail, EINTR}}, linesExcept({}, 1, 6)},
        {"a short write is finished", {{Step::Short, 3}, {Step::Short, 1}}, linesExcept({}, 1, 6)},
        {"a write of nothing counts as a failure",
         {{Step::Pass, 0}, {Step::Short, 0}},
         lineText(1) + note(1, 8, EIO) + linesExcept({}, 3, 6)},
        {"ENOSPC loses its line",
         {{Step::Pass, 0}, {Step::Fail, ENOSPC}},
         lineText(1) + note(1, 8, ENOSPC) + linesExcept({}, 3, 6)},
        {"EIO loses its line",
         {{Step::Pass, 0}, {Step::Fail, EIO}},
         lineText(1) + note(1, 8, EIO) + linesExcept({}, 3, 6)},
        {"EAGAIN loses its line",
         {{Step::Pass, 0}, {Step::Fail, EAGAIN}},
         lineText(1) + note(1, 8, EAGAIN) + linesExcept({}, 3, 6)},
        {"EFBIG loses its line",
         {{Step::Pass, 0}, {Step::Fail, EFBIG}},
         lineText(1) + note(1, 8, EFBIG) + linesExcept({}, 3, 6)},
        {"a cut line is taken back out of the file",
         {{Step::Pass, 0}, {Step::Short, 3}, {Step::Fail, ENOSPC}},
         lineText(1) + note(1, 8, ENOSPC) + linesExcept({}, 3, 6)},
        {"a failed note loses the next line too",
         {{Step::Pass, 0}, {Step::Fail, ENOSPC}, {Step::Fail, ENOSPC}},
         lineText(1) + note(2, 16, ENOSPC) + linesExcept({}, 4, 6)},
        {"a cut note is taken back out",
         {{Step::Fail, EIO}, {Step::Short, 5}, {Step::Fail, ENOSPC}},
         note(2, 16, ENOSPC) + linesExcept({}, 3, 6)},
        {"the first line fails", {{Step::Fail, ENOSPC}}, note(1, 8, ENOSPC) + linesExcept({}, 2, 6)},
    };
    unsigned number = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logtest::TempDir dir;
        const std::string file = dir.file("scripted.log");
        const unsigned index = number++;
        const logtest::Outcome child = logtest::runInChild(dir, [&] {
            testsystem::setVariable("TEVT_SCRIPTED_LOG", file.c_str());
            testsystem::setVariable("TEVT_SCRIPTED_FLUSH", "line");
            const LogManager::LogIndex channel{index, "TEVT_SCRIPTED"};
            LogStream& s = LogManager::instance().getLogStream(channel);
            gScript = row.script;
            gNext = 0;
            // Armed only once the stream has been obtained, so setting it up takes no step from
            // the script.
            gActive = true;
            for (int k = 1; k <= 6; ++k) {
                LogStreamLocker lock(&s);
                s.ostr() << "line " << k << '\n';
                // A lost line must not show in the stream's state. The exit codes differ, 3 here
                // and 4 below, to tell which check failed.
                if (!s.ostr().good()) _exit(3);
            }
            gActive = false;
            // Steps left over mean that fewer writes were made than the row describes, for
            // instance an EINTR that was not retried.
            if (gNext != row.script.size()) _exit(4);
        });
        EXPECT_TRUE(logtest::exitedCleanly(child)) << child;
        EXPECT_EQ(logtest::readFile(file), row.expected);
    }
}
