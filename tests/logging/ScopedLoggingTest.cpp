// SPDX-License-Identifier: Apache-2.0
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

using namespace TEV;
using namespace TEV::Logging;

namespace {

// Checks the enter and exit lines of FunctionLogger by comparing captured standard output with
// exact text. A test configures its channels through environment variables and a first query,
// discards earlier output with take(), runs some traced scopes and compares what the next take()
// returns. Channels sent to "cout" share one stream and so one indentation; a line starts with one
// space more than that indentation, which is why text at indentation 0 has a single leading space.
std::string take() { return logtest::CapturedStandardOutput::get().take(); }

// A channel on standard output with an optional level, configured now.
LogManager::LogIndex channel(unsigned number, const char* name, const char* level = nullptr) {
    logtest::CapturedStandardOutput::get();
    testsystem::setVariable((std::string(name) + "_LOG").c_str(), "cout");
    // Without a level the variable is cleared, so a value inherited from the environment cannot
    // decide the result.
    if (level != nullptr)
        testsystem::setVariable((std::string(name) + "_LEVEL").c_str(), level);
    else
        testsystem::setVariable((std::string(name) + "_LEVEL").c_str(), nullptr);
    const LogManager::LogIndex index{number, name};
    // The answer is dropped: this first query makes the registry read the variables, and later
    // changes to them have no effect. Each call therefore needs a channel number not queried
    // before.
    LogManager::instance().isEnabled(index);
    return index;
}

void writeLine(const LogManager::LogIndex& index, const char* text) {
    if (!LogManager::instance().isEnabled(index)) return;
    LogStream& stream = LogManager::instance().getLogStream(index);
    LogStreamLocker lock(&stream);
    stream.ostr() << text << '\n';
}

void inner(const LogManager::LogIndex& index) {
    FunctionLogger trace("Demo", "g", index);
    writeLine(index, "body of g");
}

void outer(const LogManager::LogIndex& index) {
    // Declared before the body's output, so it is destroyed last and its exit line follows
    // everything written by inner().
    FunctionLogger trace("Demo", "f", index);
    writeLine(index, "body of f");
    inner(index);
}

void throwing(const LogManager::LogIndex& index) {
    FunctionLogger trace("Demo", "throws", index);
    // Unwinding destroys trace, which writes the exit line before the caller's handler runs.
    throw std::runtime_error("passes through");
}

} // namespace

TEST(FunctionLogger, NestedFunctionsWriteANestedTrace) {
    const LogManager::LogIndex index = channel(10, "TEVT_SCOPE_NEST");
    take();
    // f enters at indentation 0 and raises it to 2, so its body has three leading spaces; g raises
    // it to 4, so its body has five.
    outer(index);
    EXPECT_EQ(take(), " Enter Demo::f\n"
                      "   body of f\n"
                      "   Enter Demo::g\n"
                      "     body of g\n"
                      "   Exit  Demo::g\n"
                      " Exit  Demo::f\n");
    EXPECT_EQ(LogManager::instance().getLogStream(index).getIndent(), 0);
}

TEST(FunctionLogger, LevelsDecideWhetherItWrites) {
    struct Row {
        const char* channelLevel; // null: unset
        bool levelled;
        int level;
        bool writes;
    };
    // A levelled trace is written when its level is at most the channel's: 3 against "2" is
    // dropped, 3 against "3" passes. An unset level lets only INT_MIN through, and a trace without
    // a level ignores the channel's level, even "-100".
    const Row rows[] = {
        {"2", true, 3, false},     {"3", true, 3, true},           {"9", true, -1, true},
        {nullptr, true, 0, false}, {nullptr, true, INT_MIN, true}, {"-100", false, 0, true},
        {nullptr, false, 0, true},
    };
    unsigned number = 20;
    for (const Row& row : rows) {
        const std::string name = "TEVT_SCOPE_LEVEL_" + std::to_string(number);
        // A new number and name for each row, from 20 to 26, since a channel is configured only
        // once.
        const LogManager::LogIndex index = channel(number++, name.c_str(), row.channelLevel);
        take();
        {
            if (row.levelled) {
                // The logger ends with this branch's braces, so both its lines are written before
                // the output is compared.
                FunctionLogger trace("Demo", "levelled", row.level, index);
            } else {
                FunctionLogger trace("Demo", "unlevelled", index);
            }
        }
        const std::string expected = row.writes
                                         ? std::string(" Enter Demo::") + (row.levelled ? "levelled" : "unlevelled") +
                                               "\n Exit  Demo::" + (row.levelled ? "levelled" : "unlevelled") + "\n"
                                         : "";
        EXPECT_EQ(take(), expected) << (row.channelLevel ? row.channelLevel : "(unset)") << " / "
                                    << (row.levelled ? std::to_string(row.level) : "no level");
    }
}

TEST(FunctionLogger, DisabledChannelWritesNothingAndKeepsIndentation) {
    const LogManager::LogIndex on = channel(40, "TEVT_SCOPE_ON");
    testsystem::setVariable("TEVT_SCOPE_OFF_LOG", nullptr);
    const LogManager::LogIndex off{41, "TEVT_SCOPE_OFF"};
    take();
    {
        FunctionLogger trace("Demo", "off", off);
        // INT_MIN passes even an unset level, so only the missing destination can silence this
        // one.
        FunctionLogger levelled("Demo", "off", INT_MIN, off);
        writeLine(on, "unindented");
    }
    EXPECT_EQ(take(), " unindented\n");
}

TEST(FunctionLogger, ExitLineIsWrittenWhenAnExceptionPassesThrough) {
    const LogManager::LogIndex index = channel(50, "TEVT_SCOPE_THROW");
    LogStream& stream = LogManager::instance().getLogStream(index);
    take();
    {
        FunctionLogger trace("Demo", "caller", index);
        EXPECT_THROW(throwing(index), std::runtime_error);
        // The unwound logger took back its own 2 (from 4 to 2), leaving the caller's step in
        // place.
        EXPECT_EQ(stream.getIndent(), 2);
        writeLine(index, "after the exception");
    }
    EXPECT_EQ(stream.getIndent(), 0);
    EXPECT_EQ(take(), " Enter Demo::caller\n"
                      "   Enter Demo::throws\n"
                      "   Exit  Demo::throws\n"
                      "   after the exception\n"
                      " Exit  Demo::caller\n");
}

TEST(FunctionLogger, ChannelsOnOneStreamShareTheIndentation) {
    const LogManager::LogIndex a = channel(60, "TEVT_SCOPE_SHARED_A");
    const LogManager::LogIndex b = channel(61, "TEVT_SCOPE_SHARED_B");
    // Fatal on failure, because the expected nesting below depends on both channels having the
    // same stream.
    ASSERT_EQ(&LogManager::instance().getLogStream(a), &LogManager::instance().getLogStream(b));
    take();
    {
        FunctionLogger first("A", "f", a);
        // Enters at the indentation 2 left by the other channel's logger, and is destroyed first,
        // so B::g exits before A::f.
        FunctionLogger second("B", "g", b);
        writeLine(a, "deep");
    }
    EXPECT_EQ(take(), " Enter A::f\n   Enter B::g\n     deep\n   Exit  B::g\n Exit  A::f\n");
}

TEST(FunctionLogger, LinesWrittenInsideAreIndentedByTwoMore) {
    const LogManager::LogIndex index = channel(70, "TEVT_SCOPE_INDENT");
    LogStream& stream = LogManager::instance().getLogStream(index);
    {
        LogStreamLocker lock(&stream);
        stream.setIndent(-3);
    }
    take();
    {
        FunctionLogger trace("Demo", "negative", index);
        writeLine(index, "a");
        // Its enter line is written before the indentation rises from -1 to 1, and its exit line
        // after it falls back, so only "b" is indented.
        FunctionLogger nested("Demo", "nested", index);
        writeLine(index, "b");
    }
    // Indentation -3 writes no space, -1 none either, +1 two.
    EXPECT_EQ(take(), "Enter Demo::negative\n"
                      "a\n"
                      "Enter Demo::nested\n"
                      "  b\n"
                      "Exit  Demo::nested\n"
                      "Exit  Demo::negative\n");
    // Loggers undo their own steps and do not reset to 0, so the starting value returns.
    EXPECT_EQ(stream.getIndent(), -3);
}
