// SPDX-License-Identifier: Apache-2.0
// What a host meets when something around the logging goes wrong: a FIFO
// without a reader, a reader that leaves, a fork while other threads hold
// the library's locks, a full file system, one file under two names, a
// crash, and the exit while a thread writes to two files. Each case runs in a
// child process with a hard time limit (SIGALRM), so that a hang fails the
// test instead of stalling the suite.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TEV::Logging;

// Slows the registry's read of one variable down, so that a thread holds
// the registry's lock while the test forks. The executable's getenv comes
// first in the lookup order, for the library too.
extern "C" char** environ;
extern "C" char* getenv(const char* name) {
    if (std::strcmp(name, "TEVT_SLOW_LOG") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::size_t length = std::strlen(name);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
    return nullptr;
}

namespace {

// Writes count numbered lines "<tag> <n>\n" through the calling order.
void writeLines(const LogManager::LogIndex& index, const std::string& tag, int first, int count) {
    for (int n = first; n < first + count; ++n) {
        if (!LogManager::instance().isEnabled(index)) continue;
        LogStream& stream = LogManager::instance().getLogStream(index);
        LogStreamLocker lock(&stream);
        stream.ostr() << tag << ' ' << n << '\n';
    }
}

} // namespace

// ---------------------------------------------------------------- pipes

TEST(LogFaults, FifoWithoutReaderIsAnUnopenableDestination) {
    logtest::TempDir dir;
    const std::string fifo = dir.file("fifo"), other = dir.file("other.log"), later = dir.file("later.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const logtest::Outcome o = logtest::runInChild(dir, [&] {
        logtest::channel(0, "TEVT_FIFO", {fifo.c_str()});
        logtest::channel(0, "TEVT_OTHER", {other.c_str()});
        logtest::channel(0, "TEVT_LATER", {later.c_str()});
        const LogManager::LogIndex toFifo{1, "TEVT_FIFO"}, toOther{2, "TEVT_OTHER"}, toLater{3, "TEVT_LATER"};
        writeLines(toOther, "other", 0, 50);
        writeLines(toFifo, "fifo", 0, 50); // lost
        writeLines(toLater, "later", 0, 50);
        // Counts as enabled, like any destination that failed to open.
        if (!LogManager::instance().isEnabled(toFifo)) _exit(3);
    });
    ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
    const std::string a = logtest::readFile(other), b = logtest::readFile(later);
    EXPECT_EQ(logtest::lines(a).size(), 50u);
    EXPECT_EQ(logtest::lines(b).size(), 50u);
    EXPECT_EQ(logtest::countLines(a, " other 49"), 1);
    EXPECT_EQ(logtest::countLines(b, " later 0"), 1);
}

// A reader that takes a few lines and leaves. The host's own SIGPIPE state,
// as each row sets it up before logging, is what it finds afterwards.
TEST(LogFaults, ReaderThatLeavesNeverSignalsTheHost) {
    struct Row {
        const char* label;
        bool hostBlocks;  // the host blocks SIGPIPE itself
        bool hostPending; // and has one pending already
        const char* flush;
    };
    const Row rows[] = {
        {"default disposition, line mode", false, false, "line"},
        {"default disposition, buffered", false, false, nullptr},
        {"host blocks SIGPIPE", true, false, "line"},
        {"host blocks SIGPIPE with one pending", true, true, "line"},
    };
    int ordinal = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logtest::TempDir dir;
        const std::string fifo = dir.file("fifo"), other = dir.file("other.log");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const unsigned number = 10 + unsigned(ordinal++);
        const logtest::Outcome o = logtest::runInChild(dir, [&] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            if (row.hostBlocks) sigprocmask(SIG_BLOCK, &pipeSignal, nullptr);
            if (row.hostPending) raise(SIGPIPE);
            int ready[2];
            if (pipe(ready) != 0) _exit(4);
            const pid_t reader = fork();
            if (reader == 0) {
                // Read and write: with no writer yet a reader would see the
                // end at once. When it exits the FIFO has no reader left.
                const int in = open(fifo.c_str(), O_RDWR);
                // Buffered, the lines may never come: it leaves anyway.
                alarm(1);
                char c = 1;
                if (write(ready[1], &c, 1) != 1) _exit(1);
                char taken[100];
                std::size_t got = 0;
                while (got < sizeof taken) {
                    const ssize_t n = read(in, taken + got, sizeof taken - got);
                    if (n <= 0) break;
                    got += std::size_t(n);
                }
                _exit(0);
            }
            char c;
            if (read(ready[0], &c, 1) != 1) _exit(5);
            logtest::channel(0, "TEVT_PIPE", {fifo.c_str(), nullptr, nullptr, row.flush});
            logtest::channel(0, "TEVT_BESIDE", {other.c_str()});
            const LogManager::LogIndex toPipe{number, "TEVT_PIPE"}, toOther{number + 100, "TEVT_BESIDE"};
            writeLines(toPipe, "a line for the reader, long enough", 0, 10);
            waitpid(reader, nullptr, 0);
            writeLines(toPipe, "a line nobody reads", 0, 3000);
            writeLines(toOther, "beside", 0, 100);
            {
                LogStream& s = LogManager::instance().getLogStream(toPipe);
                LogStreamLocker lock(&s);
                s.ostr() << "still good\n";
                if (!s.ostr().good()) _exit(6);
            }
            // Written out at exit too: the last buffer to the gone reader.
            sigset_t mask, pending;
            sigprocmask(SIG_BLOCK, nullptr, &mask);
            if (sigismember(&mask, SIGPIPE) != (row.hostBlocks ? 1 : 0)) _exit(7);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) != (row.hostPending ? 1 : 0)) _exit(8);
            struct sigaction action {};
            sigaction(SIGPIPE, nullptr, &action);
            if (action.sa_handler != SIG_DFL) _exit(9);
        });
        EXPECT_TRUE(logtest::exitedCleanly(o)) << o;
        EXPECT_EQ(logtest::lines(logtest::readFile(other)).size(), 100u);
    }
}

// ---------------------------------------------------------------- fork

TEST(LogFaults, ForkWritesNoLineTwice) {
    for (const char* flush : {static_cast<const char*>(nullptr), "line"}) {
        SCOPED_TRACE(flush ? "line mode" : "buffered");
        logtest::TempDir dir;
        const std::string file = dir.file("fork.log");
        const logtest::Outcome o = logtest::runInChild(dir, [&] {
            logtest::channel(0, "TEVT_FORK", {file.c_str(), nullptr, nullptr, flush});
            const LogManager::LogIndex index{20, "TEVT_FORK"};
            writeLines(index, "before", 0, 5);
            std::cout.flush();
            const pid_t child = fork();
            if (child == 0) {
                writeLines(index, "child", 0, 1);
                std::exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            writeLines(index, "parent", 0, 1);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(3);
        });
        ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
        const std::string text = logtest::readFile(file);
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ(logtest::countLines(text, " before " + std::to_string(n)), 1) << text;
        EXPECT_EQ(logtest::countLines(text, " child 0"), 1) << text;
        EXPECT_EQ(logtest::countLines(text, " parent 0"), 1) << text;
        EXPECT_EQ(logtest::lines(text).size(), 7u) << text;
    }
}

// Another thread holds a lock of the library while the main thread forks:
// a stream's lock through a LogStreamLocker, the registry's lock while it
// configures a channel (its getenv is slow, see above), or the lock of the
// stream that disabled channels share, which a writer that skips the query
// holds too. The child writes to that stream and to the held one, and
// configures a new channel.
TEST(LogFaults, ChildLogsWhenAnotherThreadHeldALockAtTheFork) {
    enum class Held { Stream, Registry, DiscardingStream };
    for (const Held held : {Held::Stream, Held::Registry, Held::DiscardingStream}) {
        SCOPED_TRACE(held == Held::Stream     ? "stream lock held"
                     : held == Held::Registry ? "registry lock held"
                                              : "discarding stream's lock held");
        logtest::TempDir dir;
        const std::string file = dir.file("held.log"), fresh = dir.file("fresh.log");
        const logtest::Outcome o = logtest::runInChild(dir, [&] {
            logtest::channel(0, "TEVT_HELD", {file.c_str()});
            logtest::channel(0, "TEVT_FRESH", {fresh.c_str()});
            logtest::channel(0, "TEVT_SLOW", {dir.file("slow.log").c_str()});
            logtest::channel(0, "TEVT_OFF", {nullptr});
            const LogManager::LogIndex heldIndex{30, "TEVT_HELD"}, freshIndex{31, "TEVT_FRESH"},
                slow{32, "TEVT_SLOW"}, off{36, "TEVT_OFF"};
            writeLines(heldIndex, "first", 0, 1);
            std::atomic<bool> holding{false};
            std::thread holder([&] {
                if (held == Held::Registry) {
                    holding = true;
                    (void)LogManager::instance().isEnabled(slow);
                } else {
                    LogStream& s = LogManager::instance().getLogStream(held == Held::Stream ? heldIndex : off);
                    LogStreamLocker lock(&s);
                    holding = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                    s.ostr() << " held line\n";
                }
            });
            while (!holding)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const pid_t child = fork();
            if (child == 0) {
                alarm(10);
                {
                    LogStream& s = LogManager::instance().getLogStream(off);
                    LogStreamLocker lock(&s);
                    s.ostr() << "dropped\n";
                }
                writeLines(heldIndex, "child", 0, 3);
                writeLines(freshIndex, "child", 0, 3);
                std::exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            holder.join();
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(3);
        });
        ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
        const std::string text = logtest::readFile(file);
        EXPECT_EQ(logtest::countLines(text, " first 0"), 1) << text;
        EXPECT_EQ(logtest::countLines(text, " child 2"), 1) << text;
        EXPECT_EQ(logtest::countLines(logtest::readFile(fresh), " child 2"), 1);
    }
}

// ---------------------------------------------------------------- full disk

namespace {

// Every line of text is a whole numbered line or a loss note; returns the
// numbers seen per tag and the lines the notes count.
struct Census {
    std::map<std::string, std::set<int>> numbers;
    long noted = 0;
    int notes = 0;
    std::vector<std::string> broken;
    std::size_t count(const std::string& tag) const {
        const auto found = numbers.find(tag);
        return found == numbers.end() ? 0 : found->second.size();
    }
};

Census census(const std::string& text) {
    static const std::regex numbered(R"( (\w+) (\d+) of a line of fixed length)");
    static const std::regex note(R"( tev_core: (\d+) lines \((\d+) bytes\) lost here: .+)");
    Census c;
    for (const std::string& line : logtest::lines(text)) {
        std::smatch m;
        if (std::regex_match(line, m, numbered)) {
            c.numbers[m[1]].insert(std::stoi(m[2]));
        } else if (std::regex_match(line, m, note)) {
            c.noted += std::stol(m[1]);
            ++c.notes;
        } else {
            c.broken.push_back(line);
        }
    }
    return c;
}

void writeNumbered(const LogManager::LogIndex& index, const char* tag, int count) {
    for (int n = 0; n < count; ++n) {
        LogStream& stream = LogManager::instance().getLogStream(index);
        LogStreamLocker lock(&stream);
        stream.ostr() << tag << ' ' << n << " of a line of fixed length\n";
    }
}

} // namespace

// The file system fills up, the stream loses lines, space comes back and
// the stream carries on by itself, first saying how many lines it lost.
// On a small tmpfs where the test may mount one, and under a file size limit
// everywhere.
struct FullDiskRow {
    const char* label;
    bool tmpfs;
    const char* flush;
    unsigned index;
};

class FullDisk : public ::testing::TestWithParam<FullDiskRow> {};

TEST_P(FullDisk, LosesCountedLinesAndRecovers) {
    const FullDiskRow& row = GetParam();
    logtest::TempDir dir;
    const std::string mountPoint = dir.file("small");
    std::filesystem::create_directory(mountPoint);
    if (row.tmpfs && (geteuid() != 0 || mount("tev", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string file = mountPoint + "/full.log", filler = mountPoint + "/filler";
    const unsigned index = row.index;
    const logtest::Outcome o = logtest::runInChild(dir, [&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit original{};
        getrlimit(RLIMIT_FSIZE, &original);
        if (row.tmpfs) {
            std::ofstream(filler) << std::string(200 * 1024, 'x');
        } else {
            rlimit small = original;
            small.rlim_cur = 48 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        logtest::channel(0, "TEVT_FULL", {file.c_str(), nullptr, nullptr, row.flush});
        const LogManager::LogIndex channel{index, "TEVT_FULL"};
        writeNumbered(channel, "before", 5000); // about 180 KB
        if (row.tmpfs)
            std::filesystem::remove(filler);
        else
            setrlimit(RLIMIT_FSIZE, &original);
        writeNumbered(channel, "after", 100);
    });
    const std::string text = logtest::readFile(file);
    if (row.tmpfs) umount(mountPoint.c_str());
    ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
    const Census c = census(text);
    EXPECT_TRUE(c.broken.empty()) << c.broken.size() << " cut lines, the first: " << c.broken.front();
    EXPECT_EQ(c.count("after"), 100u);
    const std::set<int> before = c.count("before") ? c.numbers.at("before") : std::set<int>();
    EXPECT_GT(before.size(), 0u);
    EXPECT_LT(before.size(), 5000u) << "the file system never filled up";
    EXPECT_EQ(c.notes, 1);
    EXPECT_EQ(long(before.size()) + c.noted, 5000L);
    // The lines lost are one run: from the first failed write to the
    // first write after the space came back.
    std::vector<int> missing;
    for (int n = 0; n < 5000; ++n)
        if (before.count(n) == 0) missing.push_back(n);
    if (!missing.empty()) {
        EXPECT_EQ(missing.back() - missing.front() + 1, int(missing.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FullDisk,
                         ::testing::Values(FullDiskRow{"tmpfs, buffered", true, nullptr, 40},
                                           FullDiskRow{"tmpfs, line mode", true, "line", 41},
                                           FullDiskRow{"file size limit, buffered", false, nullptr, 42},
                                           FullDiskRow{"file size limit, line mode", false, "line", 43}),
                         [](const ::testing::TestParamInfo<FullDiskRow>& info) {
                             std::string name;
                             for (const char* c = info.param.label; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// ---------------------------------------------------------------- one file, two names

TEST(LogFaults, TwoNamesOfOneFileShareItsStream) {
    struct Row {
        const char* label;
        std::function<std::string(const logtest::TempDir&, const std::string&)> secondName;
    };
    const Row rows[] = {
        {"a dotted path",
         [](const logtest::TempDir& d, const std::string&) { return d.path().string() + "/./same.log"; }},
        {"a symbolic link",
         [](const logtest::TempDir& d, const std::string& first) {
             std::filesystem::create_symlink(first, d.file("link.log"));
             return d.file("link.log");
         }},
        {"a hard link",
         [](const logtest::TempDir& d, const std::string& first) {
             std::filesystem::create_hard_link(first, d.file("hard.log"));
             return d.file("hard.log");
         }},
    };
    unsigned number = 50;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logtest::TempDir dir;
        const std::string first = dir.file("same.log");
        const unsigned a = number++, b = number++;
        const logtest::Outcome o = logtest::runInChild(dir, [&] {
            logtest::channel(0, "TEVT_NAME_A", {first.c_str()});
            const LogManager::LogIndex channelA{a, "TEVT_NAME_A"}, channelB{b, "TEVT_NAME_B"};
            writeLines(channelA, "A", 0, 5);
            logtest::channel(0, "TEVT_NAME_B", {row.secondName(dir, first).c_str()});
            writeLines(channelB, "B", 0, 5);
            writeLines(channelA, "A", 5, 5);
        });
        ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
        const std::string text = logtest::readFile(first);
        EXPECT_EQ(logtest::lines(text).size(), 15u) << text;
        EXPECT_EQ(logtest::countLines(text, " A 0"), 1);
        EXPECT_EQ(logtest::countLines(text, " B 4"), 1);
        EXPECT_EQ(logtest::countLines(text, " A 9"), 1);
    }
}

// ---------------------------------------------------------------- crashes

// With _FLUSH=line every complete line is in the file whatever ends the
// process; the line being written when it ends is lost.
TEST(LogFaults, LineModeKeepsEveryCompleteLineThroughACrash) {
    struct Row {
        const char* label;
        void (*end)();
        int lines;
    };
    const Row rows[] = {
        {"abort", [] { std::abort(); }, 100},     {"SIGSEGV", [] { raise(SIGSEGV); }, 100},
        {"SIGTERM", [] { raise(SIGTERM); }, 100}, {"quick_exit", [] { std::quick_exit(0); }, 100},
        {"_exit", [] { _exit(0); }, 100},         {"abort after 2000 lines", [] { std::abort(); }, 2000},
    };
    unsigned number = 60;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logtest::TempDir dir;
        const std::string file = dir.file("crash.log");
        const unsigned index = number++;
        logtest::runInChild(dir, [&] {
            signal(SIGSEGV, SIG_DFL);
            logtest::channel(0, "TEVT_CRASH", {file.c_str(), nullptr, nullptr, "line"});
            const LogManager::LogIndex channel{index, "TEVT_CRASH"};
            writeNumbered(channel, "line", row.lines);
            LogStream& s = LogManager::instance().getLogStream(channel);
            LogStreamLocker lock(&s);
            s.ostr() << "the line being written";
            row.end();
        });
        const Census c = census(logtest::readFile(file));
        EXPECT_EQ(c.count("line"), std::size_t(row.lines));
        EXPECT_TRUE(c.broken.empty());
    }
}

// ---------------------------------------------------------------- shutdown

// A thread writes line n to one file, then line n to another, while the
// process exits: both files close at one cut, so the second never holds a
// line whose predecessor in the first was dropped.
TEST(LogFaults, ExitClosesEveryFileAtOneCut) {
    logtest::TempDir dir;
    // Named so that the middle files sort between them.
    const std::string first = dir.file("a-first.log"), second = dir.file("z-second.log");
    const logtest::Outcome o = logtest::runInChild(dir, [&] {
        logtest::channel(0, "TEVT_CUT_1", {first.c_str()});
        logtest::channel(0, "TEVT_CUT_2", {second.c_str()});
        static const LogManager::LogIndex one{70, "TEVT_CUT_1"}, two{71, "TEVT_CUT_2"};
        // Files opened between the two, each with a full buffer to write out
        // at the exit: closed one after the other, they would leave time
        // between the closing of the first file and of the second.
        for (unsigned m = 0; m < 30; ++m) {
            const std::string name = "TEVT_CUT_MIDDLE_" + std::to_string(m);
            const std::string file = dir.file("middle" + std::to_string(m) + ".log");
            const LogManager::LogIndex middle = logtest::channel(72 + m, name.c_str(), {file.c_str()});
            LogStream& s = LogManager::instance().getLogStream(middle);
            LogStreamLocker lock(&s);
            for (int k = 0; k < 1500; ++k)
                s.ostr() << "a line of forty characters to fill up.\n";
        }
        static std::atomic<int> written{0};
        for (int t = 0; t < 2; ++t)
            std::thread([t] {
                for (int n = 0;; ++n) {
                    const std::string tag = "w" + std::to_string(t);
                    writeNumbered(t == 0 ? one : two, tag.c_str(), 1);
                    (void)n;
                    writeNumbered(t == 0 ? two : one, tag.c_str(), 1);
                    written.fetch_add(1);
                }
            }).detach();
        while (written.load() < 20000)
            std::this_thread::yield();
    });
    ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
    // writeNumbered restarts at 0 for each call: count the lines instead.
    const Census a = census(logtest::readFile(first)), b = census(logtest::readFile(second));
    EXPECT_TRUE(a.broken.empty());
    EXPECT_TRUE(b.broken.empty());
    long lines1 = 0, lines2 = 0;
    for (const std::string& l : logtest::lines(logtest::readFile(first)))
        lines1 += l.find(" w0 ") == 0;
    for (const std::string& l : logtest::lines(logtest::readFile(second)))
        lines2 += l.find(" w0 ") == 0;
    // Thread 0 writes to the first file, then the second: the second holds
    // as many of its lines as the first, or one fewer.
    EXPECT_TRUE(lines2 == lines1 || lines2 == lines1 - 1) << lines1 << " and " << lines2;
    long other1 = 0, other2 = 0;
    for (const std::string& l : logtest::lines(logtest::readFile(first)))
        other1 += l.find(" w1 ") == 0;
    for (const std::string& l : logtest::lines(logtest::readFile(second)))
        other2 += l.find(" w1 ") == 0;
    EXPECT_TRUE(other1 == other2 || other1 == other2 - 1) << other2 << " and " << other1;
}
