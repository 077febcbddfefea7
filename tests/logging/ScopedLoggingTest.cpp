// SPDX-License-Identifier: Apache-2.0
#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace TEV;
using namespace TEV::Logging;

using logtest::writeLine;

namespace {

// A channel on standard output with an optional level, configured now.
LogManager::LogIndex configured(unsigned number, const char* name, const char* level = nullptr) {
    const LogManager::LogIndex index = logtest::channel(number, name, {"cout", level});
    // The query is made for its effect and its answer is dropped: the channel gets configured
    // here, so a test that takes the output or the stream next finds it settled.
    LogManager::instance().isEnabled(index);
    return index;
}

void inner(const LogManager::LogIndex& index) {
    // The object lives to the closing brace, so its exit line follows the body line. A trace held
    // in a temporary would end before the body is written.
    FunctionLogger trace("Demo", "g", index);
    writeLine(index, "body of g");
}

void outer(const LogManager::LogIndex& index) {
    FunctionLogger trace("Demo", "f", index);
    writeLine(index, "body of f");
    // Called while f's trace is still alive, which is what places g's three lines one step deeper
    // and before f's exit line.
    inner(index);
}

void throwing(const LogManager::LogIndex& index) {
    FunctionLogger trace("Demo", "throws", index);
    // Unwinding destroys the trace, so its exit line is written before a handler in the caller
    // runs.
    throw std::runtime_error("passes through");
}

} // namespace

TEST(FunctionLogger, NestedFunctionsWriteANestedTrace) {
    const LogManager::LogIndex index = configured(10, "TEVT_SCOPE_NEST");
    // Drops whatever was captured earlier, so the comparison below sees this test's lines alone.
    logtest::takeStandardOutput();
    outer(index);
    // A line gets one blank more than the indentation, and each live trace adds two to that. The
    // body of f is written at 2 and has three blanks, the body of g at 4 and has five.
    EXPECT_EQ(logtest::takeStandardOutput(), " Enter Demo::f\n"
                                             "   body of f\n"
                                             "   Enter Demo::g\n"
                                             "     body of g\n"
                                             "   Exit  Demo::g\n"
                                             " Exit  Demo::f\n");
    // Each exit takes back what its entry added, so two nested traces end where they began.
    EXPECT_EQ(LogManager::instance().getLogStream(index).getIndent(), 0);
}

TEST(FunctionLogger, LevelsDecideWhetherItWrites) {
    struct Row {
        const char* channelLevel; // null: unset
        // Picks the constructor. In rows where this is false the level beside it is not used.
        bool levelled;
        int level;
        bool writes;
    };
    // A levelled trace writes when its level is not above the channel's: 3 against "2" is silent,
    // 3 against "3" writes. With the level unset, 0 is already too high while INT_MIN still
    // passes. A trace without a level writes even on a channel at -100.
    const Row rows[] = {
        {"2", true, 3, false},     {"3", true, 3, true},           {"9", true, -1, true},
        {nullptr, true, 0, false}, {nullptr, true, INT_MIN, true}, {"-100", false, 0, true},
        {nullptr, false, 0, true},
    };
    unsigned number = 20;
    for (const Row& row : rows) {
        const std::string name = "TEVT_SCOPE_LEVEL_" + std::to_string(number);
        // Each row takes a new number and a new name, 20 to 26, so that no row meets a channel
        // already configured with another row's level.
        const LogManager::LogIndex index = configured(number++, name.c_str(), row.channelLevel);
        logtest::takeStandardOutput();
        {
            if (row.levelled) {
                // The trace ends with this branch, so both of its lines are out before the output
                // is taken below.
                FunctionLogger trace("Demo", "levelled", row.level, index);
            } else {
                FunctionLogger trace("Demo", "unlevelled", index);
            }
        }
        // A trace that is held back must drop both lines; an exit line without its entry would
        // fail here too.
        const std::string expected = row.writes
                                         ? std::string(" Enter Demo::") + (row.levelled ? "levelled" : "unlevelled") +
                                               "\n Exit  Demo::" + (row.levelled ? "levelled" : "unlevelled") + "\n"
                                         : "";
        EXPECT_EQ(logtest::takeStandardOutput(), expected)
            << (row.channelLevel ? row.channelLevel : "(unset)") << " / "
            << (row.levelled ? std::to_string(row.level) : "no level");
    }
}

TEST(FunctionLogger, DisabledChannelWritesNothingAndKeepsIndentation) {
    const LogManager::LogIndex on = configured(40, "TEVT_SCOPE_ON");
    // A null value unsets the variable, which leaves the channel without a destination and so
    // disabled.
    testsystem::setVariable("TEVT_SCOPE_OFF_LOG", nullptr);
    // Built directly, since the helper above would send the channel to standard output and enable
    // it.
    const LogManager::LogIndex off{41, "TEVT_SCOPE_OFF"};
    logtest::takeStandardOutput();
    {
        FunctionLogger trace("Demo", "off", off);
        // INT_MIN passes even where no level is set, as the level rows show, so only the disabled
        // channel can silence this one.
        FunctionLogger levelled("Demo", "off", INT_MIN, off);
        // Written while both traces are alive. The single blank expected below means indentation
        // 0: had either trace raised it, there would be three or more.
        writeLine(on, "unindented");
    }
    EXPECT_EQ(logtest::takeStandardOutput(), " unindented\n");
}

TEST(FunctionLogger, ExitLineIsWrittenWhenAnExceptionPassesThrough) {
    const LogManager::LogIndex index = configured(50, "TEVT_SCOPE_THROW");
    LogStream& stream = LogManager::instance().getLogStream(index);
    logtest::takeStandardOutput();
    {
        FunctionLogger trace("Demo", "caller", index);
        EXPECT_THROW(throwing(index), std::runtime_error);
        // The inner trace is already gone and the caller's is still alive, hence 2. A trace that
        // missed its exit during unwinding would leave 4.
        EXPECT_EQ(stream.getIndent(), 2);
        writeLine(index, "after the exception");
    }
    EXPECT_EQ(stream.getIndent(), 0);
    EXPECT_EQ(logtest::takeStandardOutput(), " Enter Demo::caller\n"
                                             "   Enter Demo::throws\n"
                                             "   Exit  Demo::throws\n"
                                             "   after the exception\n"
                                             " Exit  Demo::caller\n");
}

TEST(FunctionLogger, ChannelsOnOneStreamShareTheIndentation) {
    const LogManager::LogIndex a = configured(60, "TEVT_SCOPE_SHARED_A");
    const LogManager::LogIndex b = configured(61, "TEVT_SCOPE_SHARED_B");
    // The rest has meaning only if both channels, each sent to standard output, resolve to the
    // same stream object, so the test stops here otherwise.
    ASSERT_EQ(&LogManager::instance().getLogStream(a), &LogManager::instance().getLogStream(b));
    logtest::takeStandardOutput();
    {
        FunctionLogger first("A", "f", a);
        FunctionLogger second("B", "g", b);
        // Channel a has one trace of its own, yet the line stands at 4, because the trace on b
        // raised the indentation of the shared stream as well.
        writeLine(a, "deep");
    }
    EXPECT_EQ(logtest::takeStandardOutput(), " Enter A::f\n   Enter B::g\n     deep\n   Exit  B::g\n Exit  A::f\n");
}

TEST(FunctionLogger, LinesWrittenInsideAreIndentedByTwoMore) {
    const LogManager::LogIndex index = configured(70, "TEVT_SCOPE_INDENT");
    LogStream& stream = LogManager::instance().getLogStream(index);
    {
        LogStreamLocker lock(&stream);
        stream.setIndent(-3);
    }
    logtest::takeStandardOutput();
    {
        FunctionLogger trace("Demo", "negative", index);
        writeLine(index, "a");
        // Declared after the first line is written, so "a" stands at -1 and "b" at +1. Destruction
        // runs in reverse, and the nested exit comes first.
        FunctionLogger nested("Demo", "nested", index);
        writeLine(index, "b");
    }
    // Indentation -3 writes no space, -1 none either, +1 two.
    EXPECT_EQ(logtest::takeStandardOutput(), "Enter Demo::negative\n"
                                             "a\n"
                                             "Enter Demo::nested\n"
                                             "  b\n"
                                             "Exit  Demo::nested\n"
                                             "Exit  Demo::negative\n");
    // The count is kept as a signed number and not cut off at zero; otherwise the exits could not
    // return to -3.
    EXPECT_EQ(stream.getIndent(), -3);
}

// ---------------------------------------------------------------- trace lines against the stream operators

namespace {

// A traced function's lines through the calling order and the stream
// operators alone: the reference for FunctionLogger's own way of writing.
void referenceTrace(const LogManager::LogIndex& index, const char* className, const char* functionName,
                    const std::function<void()>& body) {
    LogStream& s = LogManager::instance().getLogStream(index);
    {
        LogStreamLocker lock(&s);
        s.ostr() << "Enter " << className << "::" << functionName << '\n';
        // Raised after the entry line is written, so that line keeps the outer indentation.
        s.setIndent(s.getIndent() + 2);
    }
    // Runs with the lock released, since the body takes the lock itself. It must not throw: the
    // exit part below is ordinary code, not a destructor.
    body();
    {
        LogStreamLocker lock(&s);
        // Lowered before the exit line is written, so that it lines up with the entry line.
        s.setIndent(s.getIndent() - 2);
        s.ostr() << "Exit  " << className << "::" << functionName << '\n';
    }
}

// Has the same signature as the reference, which lets the row runner choose between the two in one
// expression. The exit line comes from the trace's destruction after the body returns.
void loggerTrace(const LogManager::LogIndex& index, const char* className, const char* functionName,
                 const std::function<void()>& body) {
    FunctionLogger trace(className, functionName, index);
    body();
}

struct TraceRow {
    std::string label;
    std::string className;
    std::string functionName;
    int indent;
    std::function<void(std::ostream&)> setup; // under the stream's lock
};

// Outlives the setup function that ties a stream to it, because the stream keeps only a pointer
// until the row's clean-up unties it.
std::ostringstream tieTarget;

// Gives 13 hand-written rows and 62 generated ones: 31 names of length 0 to 4, each in two
// starting positions.
std::vector<TraceRow> traceRows() {
    const auto none = [](std::ostream&) {};
    std::vector<TraceRow> rows = {
        {"plain", "Demo", "f", 0, none},
        {"indented", "Demo", "f", 4, none},
        {"negative indentation", "Demo", "f", -3, none},
        {"indentation beyond a block of blanks", "Demo", "f", 40, none},
        {"continues a line", "Demo", "f", 2, [](std::ostream& o) { o << "partial"; }},
        {"empty names", "", "", 0, none},
        {"long names", std::string(300, 'c'), std::string(40, 'f'), 2, none},
        {"long names with a newline", std::string(150, 'c') + "\n" + std::string(150, 'd'), "f", 2, none},
        {"width set", "Demo", "f", 0, [](std::ostream& o) { o.width(24); }},
        {"fill and width set", "Demo", "f", 0,
         [](std::ostream& o) {
             o.fill('*');
             o.width(9);
         }},
        {"tied stream", "Demo", "f", 0, [](std::ostream& o) { o.tie(&tieTarget); }},
        {"stream failed", "Demo", "f", 2, [](std::ostream& o) { o.setstate(std::ios_base::failbit); }},
        {"stream bad", "Demo", "f", 2, [](std::ostream& o) { o.setstate(std::ios_base::badbit); }},
    };
    // Every class name of up to four characters from {a, \n}, from a line
    // start and from the middle of a line.
    for (int length = 0; length <= 4; ++length)
        for (unsigned bits = 0; bits < (1u << length); ++bits) {
            // Bit i decides character i. For length 2 and bits 1 the name is a newline followed by
            // 'a'.
            std::string name;
            for (int i = 0; i < length; ++i)
                name.push_back((bits >> i) & 1 ? '\n' : 'a');
            for (bool midLine : {false, true})
                rows.push_back({"class \"" + name + "\"" + (midLine ? " mid-line" : ""), name, "g\n", 1,
                                [midLine](std::ostream& o) {
                                    if (midLine) o << "partial";
                                }});
        }
    return rows;
}

// What a run leaves behind besides its text. A lost error flag or a leftover width may not show in
// the text, so these are compared separately.
struct TraceOutcome {
    std::ios_base::iostate stateInside; // after the entry line
    std::ios_base::iostate state;
    int indentInside;
    int indentAfter;
    std::streamsize width;
    bool operator==(const TraceOutcome& o) const {
        return stateInside == o.stateInside && state == o.state && indentInside == o.indentInside &&
               indentAfter == o.indentAfter && width == o.width;
    }
};

// Runs one row on the channel's stream, through the logger or the
// reference, and leaves the stream good, at a line start, at indentation 0.
TraceOutcome runTraceRow(const LogManager::LogIndex& index, const TraceRow& row, bool throughLogger) {
    LogStream& s = LogManager::instance().getLogStream(index);
    {
        LogStreamLocker lock(&s);
        // Set before the setup runs, because some setups write "partial", which must already start
        // at the row's indentation.
        s.setIndent(row.indent);
        row.setup(s.ostr());
    }
    // Lies outside what the rows can produce, so a body that was not run stands out in the failure
    // message.
    int inside = -1000;
    std::ios_base::iostate stateInside = std::ios_base::goodbit;
    const auto body = [&] {
        {
            LogStreamLocker lock(&s);
            inside = s.getIndent();
            stateInside = s.ostr().rdstate();
        }
        writeLine(index, "body");
    };
    (throughLogger ? loggerTrace : referenceTrace)(index, row.className.c_str(), row.functionName.c_str(), body);
    // Held to the end of the function, so reading the outcome and resetting the stream happen as
    // one step.
    LogStreamLocker lock(&s);
    // Read before the resets below, which would wipe the state and width being compared.
    const TraceOutcome outcome{stateInside, s.ostr().rdstate(), inside, s.getIndent(), s.ostr().width()};
    // Must come before the newline: a stream still marked failed or bad would drop it, and the
    // next run would start in the same state.
    s.ostr().clear();
    s.ostr().width(0);
    s.ostr().fill(' ');
    s.ostr().tie(nullptr);
    // Ends a line the row may have left open. It goes into the captured text of both runs alike.
    s.ostr() << "\n";
    s.setIndent(0);
    return outcome;
}

} // namespace

// FunctionLogger writes its lines its own way; text, stream state and
// indentation are those of the stream operators in every case.
TEST(FunctionLogger, TraceLinesAreThoseOfTheStreamOperators) {
    const LogManager::LogIndex index = configured(80, "TEVT_SCOPE_SAME");
    for (const TraceRow& row : traceRows()) {
        logtest::takeStandardOutput();
        // Both runs use the same channel and stream, one after the other, so the second relies on
        // the clean-up of the first. Taking the output in between keeps their texts apart.
        const TraceOutcome reference = runTraceRow(index, row, false);
        const std::string referenceText = logtest::takeStandardOutput();
        const TraceOutcome logged = runTraceRow(index, row, true);
        const std::string loggedText = logtest::takeStandardOutput();
        EXPECT_EQ(loggedText, referenceText) << row.label;
        EXPECT_TRUE(logged == reference)
            << row.label << ": state inside " << logged.stateInside << " vs " << reference.stateInside << ", state "
            << logged.state << " vs " << reference.state << ", inside " << logged.indentInside << " vs "
            << reference.indentInside << ", after " << logged.indentAfter << " vs " << reference.indentAfter
            << ", width " << logged.width << " vs " << reference.width;
    }
}

// The same with both prefix items, on files, and on destinations that
// cannot be opened (each its own stream, which fails at its first write).
TEST(FunctionLogger, TraceLinesWithPrefixesAndFailingFilesAreThoseOfTheStreamOperators) {
    logtest::TempDir dir;
    const std::string referenceFile = dir.file("reference.log"), loggedFile = dir.file("logged.log");
    const std::string missing = dir.file("missing/sub");
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        // Set in the child before its channels are first queried, as configuration reads them.
        testsystem::setVariable("TEVT_SCOPE_REF_LOG", referenceFile.c_str());
        testsystem::setVariable("TEVT_SCOPE_REF_PREFIX", "threadid;datetime");
        testsystem::setVariable("TEVT_SCOPE_OWN_LOG", loggedFile.c_str());
        // Names the same two items in the opposite order. The texts are still expected to agree,
        // so the order given here must not affect the lines.
        testsystem::setVariable("TEVT_SCOPE_OWN_PREFIX", "datetime;threadid");
        testsystem::setVariable("TEVT_SCOPE_REF_FAIL_LOG", (missing + "/a.log").c_str());
        testsystem::setVariable("TEVT_SCOPE_OWN_FAIL_LOG", (missing + "/b.log").c_str());
        const LogManager::LogIndex reference{90, "TEVT_SCOPE_REF"}, logged{91, "TEVT_SCOPE_OWN"};
        const LogManager::LogIndex referenceFail{92, "TEVT_SCOPE_REF_FAIL"}, loggedFail{93, "TEVT_SCOPE_OWN_FAIL"};
        int code = 0;
        for (const TraceRow& row : traceRows()) {
            // Both files get the row's label, which shows where they part if the texts differ.
            writeLine(reference, row.label.c_str());
            writeLine(logged, row.label.c_str());
            // The loop goes on after a mismatch, so the code reports the latest one found.
            if (!(runTraceRow(logged, row, true) == runTraceRow(reference, row, false))) code = 1;
            if (!(runTraceRow(loggedFail, row, true) == runTraceRow(referenceFail, row, false))) code = 2;
        }
        std::exit(code);
    });
    EXPECT_TRUE(logtest::exitedCleanly(child))
        << child << "1: states or indentation differ on the files, 2: on the failing destinations";
    const std::string expected = logtest::normalise(logtest::readFile(referenceFile), logtest::currentThreadText());
    const std::string actual = logtest::normalise(logtest::readFile(loggedFile), logtest::currentThreadText());
    // Two empty files would also compare equal; this makes sure the child really wrote its rows.
    EXPECT_GT(expected.size(), 1000u);
    // The child's thread text is not this thread's: the dates go, the rest
    // must agree character for character.
    EXPECT_EQ(actual, expected);
}
