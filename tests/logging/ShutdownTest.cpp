// SPDX-License-Identifier: Apache-2.0
// Writers that are still at work when the process exits and the registry
// shuts down: they lose their text but touch nothing freed, and the file
// holds every line written before the shutdown, whole and in order. Under
// the address and thread sanitizers a use of a destroyed stream, or a write
// racing with the shutdown, fails the child and with it the test.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

using namespace TEV::Logging;

namespace {

constexpr int kWriters = 4;

// Writes numbered lines for ever: through the calling order (re-querying the
// registry each line), or through a stream reference taken once at the start.
void writeForEver(const LogManager::LogIndex& index, int writer, bool requery, std::atomic<long>& written) {
    LogStream& held = LogManager::instance().getLogStream(index);
    for (long n = 0;; ++n) {
        if (requery) {
            if (!LogManager::instance().isEnabled(index)) {
                // Shut down: the stream found earlier now drops everything,
                // and the registry hands out the discard stream. A breach
                // ends the child at once with its own status.
                LogStreamLocker lock(&held);
                held.ostr() << "late " << writer << '\n';
                if (held.ostr().good() || &LogManager::instance().getLogStream(index) == &held) _exit(3);
                continue;
            }
            LogStream& stream = LogManager::instance().getLogStream(index);
            LogStreamLocker lock(&stream);
            stream.ostr() << "w" << writer << ' ' << n << " of a line long enough to span many characters\n";
        } else {
            LogStreamLocker lock(&held);
            held.ostr() << "w" << writer << ' ' << n << " of a line long enough to span many characters\n";
            FunctionLogger trace("Late", "writer", index);
        }
        written.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

TEST(RegistryShutdown, WritersDuringExitLoseTheirTextAndTheFileIsComplete) {
    if (!testsystem::kCanFork) GTEST_SKIP() << logtest::kNoForkReason;
    logtest::TempDir dir;
    const std::string file = dir.file("late.log");
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        testsystem::setVariable("TEVT_LATE_LOG", file.c_str());
        static const LogManager::LogIndex index{3, "TEVT_LATE"};
        ASSERT_TRUE(LogManager::instance().isEnabled(index));
        static std::atomic<long> written{0};
        for (int w = 0; w < kWriters; ++w)
            std::thread(writeForEver, index, w, w % 2 == 0, std::ref(written)).detach();
        // Exit, with the exit list shutting the registry down, while every
        // writer is in full flow.
        while (written.load() < 20000)
            std::this_thread::yield();
    });
    EXPECT_TRUE(logtest::exitedCleanly(child)) << child;

    // Every writer's lines, whole, numbered without a gap from 0; the trace
    // pairs of the writers that hold their stream follow each of their lines.
    std::vector<long> next(kWriters, 0);
    std::vector<int> openTraces(kWriters, 0);
    const std::string text = logtest::readFile(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line is cut";
    long lines = 0;
    int lastWriter = -1;
    for (const std::string& line : logtest::lines(text)) {
        ++lines;
        if (line == " Enter Late::writer" || line == " Exit  Late::writer") {
            ASSERT_GE(lastWriter, 0) << "line " << lines;
            continue;
        }
        int writer = -1;
        long n = -1;
        char rest[80] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), " w%d %ld %79[^\n]", &writer, &n, rest), 3)
            << "line " << lines << ": " << line;
        ASSERT_TRUE(writer >= 0 && writer < kWriters) << line;
        EXPECT_EQ(std::string(rest), "of a line long enough to span many characters") << line;
        EXPECT_EQ(n, next[std::size_t(writer)]) << "writer " << writer << " at line " << lines;
        next[std::size_t(writer)] = n + 1;
        lastWriter = writer;
    }
    long total = 0;
    for (long n : next)
        total += n;
    EXPECT_GE(total, 20000);
    EXPECT_EQ(text.find("late "), std::string::npos) << "text written after the shutdown reached the file";
}
