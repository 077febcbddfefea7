// SPDX-License-Identifier: Apache-2.0
// The registry reads a channel's variables once per process. Every test here
// uses channel numbers and names of its own and sets their variables before
// the first query; tests that read what a channel wrote run in a child
// process that ends normally, so that its exit closes the files.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace TEV;
using namespace TEV::Logging;

using logtest::writeLine;

namespace {

LogManager& registry() { return LogManager::instance(); }

void setVariables(const std::string& name, const char* log, const char* level = nullptr,
                  const char* prefix = nullptr) {
    for (auto [suffix, value] :
         {std::pair<const char*, const char*>{"_LOG", log}, {"_LEVEL", level}, {"_PREFIX", prefix}}) {
        testsystem::setVariable(name + suffix, value);
    }
}

} // namespace

TEST(LogManager, InstanceIsOneRegistry) { EXPECT_EQ(&LogManager::instance(), &LogManager::instance()); }

TEST(LogManager, ChannelWithoutVariablesIsDisabled) {
    setVariables("TEVT_NONE", nullptr);
    const LogManager::LogIndex index{100, "TEVT_NONE"};
    EXPECT_FALSE(registry().isEnabled(index));
    EXPECT_FALSE(registry().isEnabled(0, index));
    EXPECT_FALSE(registry().isEnabled(INT_MIN, index));

    setVariables("TEVT_EMPTY", "", "5");
    const LogManager::LogIndex empty{101, "TEVT_EMPTY"};
    EXPECT_FALSE(registry().isEnabled(empty));
    EXPECT_FALSE(registry().isEnabled(0, empty));
}

TEST(LogManager, LevelIsReadAsAtoiReadsIt) {
    struct Row {
        const char* value; // null: unset
        int level;
    };
    const Row rows[] = {
        {nullptr, INT_MIN},
        {"2", 2},
        {" 5", 5},
        {"\t 7", 7},
        {"a", 0},
        {"", testsystem::kEmptyValueUnsets ? INT_MIN : 0},
        {"3x", 3},
        {"-4", -4},
        {"+6", 6},
        {"0", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        // Beyond every integer type: still the nearest int.
        {"123456789012345678901234567890", INT_MAX},
        {"-123456789012345678901234567890", INT_MIN},
        {"  -0000000000000000000000000000007", -7},
        {"-", 0},
        {"+-3", 0},
    };
    unsigned number = 200;
    for (const Row& row : rows) {
        const std::string name = "TEVT_LEVEL_" + std::to_string(number);
        setVariables(name, "cout", row.value);
        const LogManager::LogIndex index{number++, name.c_str()};
        const char* label = row.value ? row.value : "(unset)";
        // The unlevelled query ignores the level.
        EXPECT_TRUE(registry().isEnabled(index)) << label;
        EXPECT_TRUE(registry().isEnabled(row.level, index)) << label;
        EXPECT_TRUE(registry().isEnabled(INT_MIN, index)) << label;
        if (row.level != INT_MAX) {
            EXPECT_FALSE(registry().isEnabled(row.level + 1, index)) << label;
        }
        if (row.level != INT_MIN) {
            EXPECT_TRUE(registry().isEnabled(row.level - 1, index)) << label;
        }
    }
}

TEST(LogManager, ConfigurationIsReadOnceOnTheFirstQuery) {
    // Queried before its variables exist: stays disabled.
    const LogManager::LogIndex late{300, "TEVT_LATE"};
    setVariables("TEVT_LATE", nullptr);
    EXPECT_FALSE(registry().isEnabled(late));
    setVariables("TEVT_LATE", "cout", "9");
    EXPECT_FALSE(registry().isEnabled(late));
    EXPECT_FALSE(registry().isEnabled(0, late));

    // Changing them afterwards changes nothing either.
    const LogManager::LogIndex early{301, "TEVT_EARLY"};
    setVariables("TEVT_EARLY", "cout", "1");
    EXPECT_TRUE(registry().isEnabled(1, early));
    setVariables("TEVT_EARLY", nullptr, "9");
    EXPECT_TRUE(registry().isEnabled(early));
    EXPECT_FALSE(registry().isEnabled(2, early));

    // The number identifies the channel; the first name queried decides.
    setVariables("TEVT_NAME_A", "cout", "4");
    setVariables("TEVT_NAME_B", nullptr);
    const LogManager::LogIndex a{302, "TEVT_NAME_A"}, b{302, "TEVT_NAME_B"};
    EXPECT_TRUE(registry().isEnabled(4, a));
    EXPECT_TRUE(registry().isEnabled(4, b));
    EXPECT_EQ(&registry().getLogStream(a), &registry().getLogStream(b));
    const LogManager::LogIndex bFirst{303, "TEVT_NAME_B"}, aSecond{303, "TEVT_NAME_A"};
    EXPECT_FALSE(registry().isEnabled(bFirst));
    EXPECT_FALSE(registry().isEnabled(aSecond));
}

TEST(LogManager, EachNumberIsConfiguredOnItsOwnFirstQuery) {
    setVariables("TEVT_FIVE", "cout");
    const LogManager::LogIndex five{405, "TEVT_FIVE"}, two{402, "TEVT_TWO"};
    EXPECT_TRUE(registry().isEnabled(five));
    // The table grew past 402 without configuring it.
    setVariables("TEVT_TWO", "cout");
    EXPECT_TRUE(registry().isEnabled(two));
}

TEST(LogManager, ChannelsShareAStreamPerDestinationFile) {
    logtest::TempDir dir;
    const std::string fileA = dir.file("a.log"), fileB = dir.file("b.log");
    setVariables("TEVT_SHARE_1", fileA.c_str());
    setVariables("TEVT_SHARE_2", fileA.c_str());
    setVariables("TEVT_SHARE_3", fileB.c_str());
    // Another path to the same file is another name, so another stream,
    // writing into the file the first opened: the file is not emptied again.
    const std::string viaDot = dir.path().string() + "/./a.log";
    setVariables("TEVT_SHARE_4", viaDot.c_str());
    const LogManager::LogIndex c1{501, "TEVT_SHARE_1"}, c2{502, "TEVT_SHARE_2"}, c3{503, "TEVT_SHARE_3"},
        c4{504, "TEVT_SHARE_4"};
    LogStream& s1 = registry().getLogStream(c1);
    EXPECT_EQ(&s1, &registry().getLogStream(c2));
    EXPECT_NE(&s1, &registry().getLogStream(c3));
    EXPECT_TRUE(std::filesystem::exists(fileB));
    {
        LogStreamLocker lock(&s1);
        s1.ostr() << "first name\n";
    }
    registry().reopenFiles(); // writes out what the streams hold
    LogStream& s4 = registry().getLogStream(c4);
    EXPECT_NE(&s1, &s4);
    {
        LogStreamLocker lock(&s4);
        s4.ostr() << "second name\n";
    }
    registry().reopenFiles();
    EXPECT_EQ(logtest::readFile(fileA), " first name\n second name\n");
}

TEST(LogManager, StreamOfAChannelWithoutDestinationDropsEverything) {
    std::ostringstream captured;
    std::streambuf* const original = std::cout.rdbuf(captured.rdbuf());
    setVariables("TEVT_OFF_1", nullptr);
    setVariables("TEVT_OFF_2", nullptr);
    setVariables("TEVT_ON", "cout");
    const LogManager::LogIndex off1{601, "TEVT_OFF_1"}, off2{602, "TEVT_OFF_2"}, on{603, "TEVT_ON"};
    LogStream& dropped = registry().getLogStream(off1);
    EXPECT_EQ(&dropped, &registry().getLogStream(off2));
    EXPECT_NE(&dropped, &registry().getLogStream(on));
    {
        LogStreamLocker lock(&dropped);
        LogStreamLocker again(&dropped);
        dropped.ostr() << "nowhere\n";
        dropped.setIndent(dropped.getIndent() + 2);
    }
    EXPECT_TRUE(dropped.ostr().bad());
    EXPECT_FALSE(registry().isEnabled(off1));
    std::cout.rdbuf(original);
    EXPECT_EQ(captured.str(), "");
}

// ---------------------------------------------------------------- written output

TEST(LogManager, PrefixWordsSelectLinePrefixes) {
    struct Row {
        const char* value; // null: unset
        const char* line;
    };
    const Row rows[] = {
        {"datetime;threadid", "T D  x"},
        {"threadid;datetime", "T D  x"},
        {" datetime ; \tthreadid\t", "T D  x"},
        {"datetime threadid", "D  x"}, // only the first word of a piece counts
        {"threadid,datetime", " x"},   // not a separator
        {"DATETIME", " x"},
        {";;threadid;", "T  x"},
        {"threadid;;", "T  x"},
        {"unknown;datetime;", "D  x"},
        {"", " x"},
        {" ", " x"},
        {nullptr, " x"},
    };
    logtest::TempDir dir;
    std::string threadText;
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        unsigned number = 700;
        for (const Row& row : rows) {
            const std::string name = "TEVT_PREFIX_" + std::to_string(number);
            setVariables(name, dir.file(name + ".log").c_str(), nullptr, row.value);
            writeLine({number++, name.c_str()}, "x");
        }
        std::ofstream(dir.file("thread")) << logtest::currentThreadText();
    });
    ASSERT_TRUE(logtest::exitedCleanly(child)) << child;
    threadText = logtest::readFile(dir.file("thread"));
    unsigned number = 700;
    for (const Row& row : rows) {
        const std::string file = dir.file("TEVT_PREFIX_" + std::to_string(number++) + ".log");
        EXPECT_EQ(logtest::normalise(logtest::readFile(file), threadText), std::string(row.line) + "\n")
            << (row.value ? row.value : "(unset)");
    }
}

TEST(LogManager, SharedStreamShowsTheUnionOfItsChannelsPrefixes) {
    logtest::TempDir dir;
    const std::string file = dir.file("shared.log");
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        setVariables("TEVT_UNION_A", file.c_str(), nullptr, "datetime");
        setVariables("TEVT_UNION_B", file.c_str(), nullptr, "threadid");
        const LogManager::LogIndex a{801, "TEVT_UNION_A"}, b{802, "TEVT_UNION_B"};
        writeLine(a, "before b");
        writeLine(b, "from b");
        writeLine(a, "from a");
        std::ofstream(file + ".thread") << logtest::currentThreadText();
    });
    ASSERT_TRUE(logtest::exitedCleanly(child)) << child;
    EXPECT_EQ(logtest::normalise(logtest::readFile(file), logtest::readFile(file + ".thread")),
              "D  before b\nT D  from b\nT D  from a\n");
}

// ---------------------------------------------------------------- bad input

TEST(LogManager, UnopenableDestinationCountsAsEnabledAndLosesItsText) {
    logtest::TempDir dir;
    const std::string missing = dir.file("missing") + "/channel.log";
    const std::string good = dir.file("good.log");
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        struct Row {
            LogManager::LogIndex index;
            std::string destination;
        };
        const Row rows[] = {
            {{1001, "TEVT_BAD_DIRECTORY"}, dir.path().string()},
            {{1002, "TEVT_BAD_MISSING_FOLDER"}, missing},
            {{1003, "TEVT_BAD_GOOD"}, good},
        };
        int failures = 0;
        for (const Row& row : rows) {
            setVariables(row.index.name, row.destination.c_str(), "1", "datetime;threadid");
            failures += !registry().isEnabled(row.index);
            failures += !registry().isEnabled(1, row.index);
            {
                FunctionLogger trace("Bad", "destination", 1, row.index);
                writeLine(row.index, "text");
            }
            LogStream& stream = registry().getLogStream(row.index);
            // The failed file's stream went bad on its first character.
            failures += stream.ostr().good() != (row.destination == good);
        }
        if (failures != 0) _exit(10 + failures);
        std::ofstream(dir.file("thread")) << logtest::currentThreadText();
    });
    EXPECT_TRUE(logtest::exitedCleanly(child)) << child;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    // The channel beside them that could open its file keeps every line.
    EXPECT_EQ(logtest::normalise(logtest::readFile(good), logtest::readFile(dir.file("thread"))),
              "T D  Enter Bad::destination\nT D    text\nT D  Exit  Bad::destination\n");
}

namespace {

// Whether the environment holds a value of this length whole.
bool environmentHolds(std::size_t length) {
    const std::string value(length, 'v');
    testsystem::setVariable("TEVT_LENGTH_PROBE", value.c_str());
    const char* held = std::getenv("TEVT_LENGTH_PROBE");
    const bool whole = held != nullptr && value == held;
    testsystem::setVariable("TEVT_LENGTH_PROBE", nullptr);
    return whole;
}

} // namespace

// A mebibyte where the environment holds it; a Windows environment holds
// 32,767 characters a variable, so there values just below that.
TEST(LogManager, MegabytePrefixValuesAreParsedWhole) {
    const std::size_t length = environmentHolds(1 << 20) ? (1 << 20) : 32000;
    const std::string mebibyte(length, 'x');
    std::string manyWords;
    while (manyWords.size() < length)
        manyWords += "w;";
    struct Row {
        std::string value;
        const char* line;
        const char* label;
    };
    const Row rows[] = {
        {mebibyte, " x", "one long unknown word"},
        {manyWords + "threadid", "T  x", "half a million words, then threadid"},
        {std::string(length, ' ') + "datetime", "D  x", "a mebibyte of blanks, then datetime"},
        {"datetime;" + std::string(length, ';'), "D  x", "datetime, then a mebibyte of separators"},
        {"threadid " + mebibyte, "T  x", "threadid, a blank and a long word in one piece"},
        {mebibyte + "threadid", " x", "a long word that ends in threadid"},
    };
    logtest::TempDir dir;
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        unsigned number = 1100;
        for (const Row& row : rows) {
            const std::string name = "TEVT_BIGPREFIX_" + std::to_string(number);
            setVariables(name, dir.file(name + ".log").c_str(), nullptr, row.value.c_str());
            // Whether the environment holds the whole value (a Windows
            // environment holds 32,767 characters a variable).
            const char* held = std::getenv((name + "_PREFIX").c_str());
            if (held == nullptr || row.value != held) std::ofstream(dir.file(name + ".cut"));
            writeLine({number++, name.c_str()}, "x");
        }
        std::ofstream(dir.file("thread")) << logtest::currentThreadText();
    });
    ASSERT_TRUE(logtest::exitedCleanly(child)) << child;
    const std::string threadText = logtest::readFile(dir.file("thread"));
    unsigned number = 1100;
    std::string notHeld;
    for (const Row& row : rows) {
        const std::string name = "TEVT_BIGPREFIX_" + std::to_string(number++);
        if (std::filesystem::exists(dir.file(name + ".cut"))) {
            notHeld += std::string(notHeld.empty() ? "" : "; ") + row.label;
            continue;
        }
        EXPECT_EQ(logtest::normalise(logtest::readFile(dir.file(name + ".log")), threadText),
                  std::string(row.line) + "\n")
            << row.label;
    }
    if (!notHeld.empty())
        GTEST_SKIP() << "the environment cut these values short, so they were not checked: " << notHeld;
}

namespace {

// Logs from its destructor, which runs after the registry has been shut down
// at exit: the registry was created after this object, so its exit handler
// runs first. Armed only in the child process of the test below.
struct LogsAtExit {
    std::string file;
    bool armed = false;
    ~LogsAtExit() {
        if (!armed) return;
        const LogManager::LogIndex used{901, "TEVT_EXIT_USED"}, fresh{902, "TEVT_EXIT_FRESH"};
        setVariables("TEVT_EXIT_FRESH", file.c_str(), "5");
        int failures = 0;
        failures += registry().isEnabled(used);
        failures += registry().isEnabled(0, used);
        failures += registry().isEnabled(fresh);
        LogStream& stream = registry().getLogStream(used);
        {
            LogStreamLocker lock(&stream);
            stream.ostr() << "after shutdown\n";
        }
        { FunctionLogger trace("LogsAtExit", "destructor", used); }
        // Reported through a file, so that the exit goes on normally.
        std::ofstream(file + ".failures") << failures;
    }
} logsAtExit;

} // namespace

TEST(LogManager, QueriesAfterShutdownFindEveryChannelDisabled) {
    logtest::TempDir dir;
    const std::string file = dir.file("exit.log");
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        registry(); // the registry's exit handler is registered after logsAtExit
        setVariables("TEVT_EXIT_USED", file.c_str());
        writeLine({901, "TEVT_EXIT_USED"}, "before exit");
        logsAtExit.file = file;
        logsAtExit.armed = true;
    });
#if defined(_WIN32)
    // A DLL's exit list runs after the static destructors of the program
    // that loaded it: when the destructor above ran, the registry was still
    // open, and wrote its lines at the end of the file.
    if (logtest::readFile(file) == " before exit\n after shutdown\n Enter LogsAtExit::destructor\n"
                                   " Exit  LogsAtExit::destructor\n") {
        GTEST_SKIP() << "the library's exit list ran after every destructor of the program, so no "
                        "code of the program runs after the registry's shutdown";
    }
#endif
    EXPECT_TRUE(logtest::exitedCleanly(child)) << child;
    EXPECT_EQ(logtest::readFile(file + ".failures"), "0")
        << "queries after the shutdown that found a channel enabled";
    // Closed at exit with its text; nothing written after the shutdown.
    EXPECT_EQ(logtest::readFile(file), " before exit\n");
}

// ---------------------------------------------------------------- _FLUSH

// With "line" as the first word of N_FLUSH every complete line is in the file
// as soon as the call that ends it returns; any other value leaves the text
// in the buffer until it fills or the file closes. A channel asking for it on
// a stream opened buffered by another channel switches the shared stream.
TEST(LogManager, FlushVariableSendsEveryCompleteLineAtOnce) {
    struct Row {
        const char* label;
        const char* value;
        bool lineMode;
    };
    const Row rows[] = {
        {"unset", nullptr, false},          {"line", "line", true},          {"blanks around", " line\t", true},
        {"capitals", "Line", false},        {"longer word", "lines", false}, {"other word", "always", false},
        {"line then more", "line x", true},
    };
    logtest::TempDir dir;
    unsigned number = 900;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string file = dir.file("flush" + std::to_string(number) + ".log");
        const std::string name = "TEVT_FLUSH_" + std::to_string(number);
        setVariables(name, file.c_str());
        testsystem::setVariable(name + "_FLUSH", row.value);
        const LogManager::LogIndex index{number++, name.c_str()};
        writeLine(index, "whole line");
        {
            LogStream& s = registry().getLogStream(index);
            LogStreamLocker lock(&s);
            s.ostr() << "unfinished";
        }
        EXPECT_EQ(logtest::readFile(file), row.lineMode ? " whole line\n" : "");
    }

    const std::string shared = dir.file("shared.log");
    setVariables("TEVT_FLUSH_BUFFERED", shared.c_str());
    setVariables("TEVT_FLUSH_LINES", shared.c_str());
    testsystem::setVariable("TEVT_FLUSH_LINES_FLUSH", "line");
    const LogManager::LogIndex buffered{950, "TEVT_FLUSH_BUFFERED"}, lines{951, "TEVT_FLUSH_LINES"};
    writeLine(buffered, "first");
    EXPECT_EQ(logtest::readFile(shared), "");
    ASSERT_EQ(&registry().getLogStream(buffered), &registry().getLogStream(lines));
    writeLine(lines, "second");
    writeLine(buffered, "third");
    EXPECT_EQ(logtest::readFile(shared), " first\n second\n third\n");
}
