// SPDX-License-Identifier: Apache-2.0
// Trace lines into a destination that fails in the middle of a line and then
// works again: what arrives, the stream's state and where the next line
// starts are those of the stream operators. An executable of its own: it
// gives std::cout its buffer before the registry makes its standard-output
// stream, which binds to the buffer std::cout has at that moment.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <string>

using namespace TEV::Logging;

namespace {

// Accepts as many characters as it is allowed, then refuses each one until
// it is allowed more. No put area: every character is one call.
class Gate : public std::streambuf {
public:
    std::string out;
    std::size_t allowance = std::numeric_limits<std::size_t>::max();

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        if (allowance == 0) return traits_type::eof();
        --allowance;
        out.push_back(traits_type::to_char_type(ch));
        return ch;
    }
};

void writeLine(LogStream& s, const char* text) {
    LogStreamLocker lock(&s);
    s.ostr() << text << '\n';
}

struct Outcome {
    std::string text;
    std::ios_base::iostate stateAfterEntry;
    int indentInside;
    int indentAfter;
};

// The entry line with the gate allowing `allowance` characters, then the
// gate opened and the stream cleared, a line, and the exit line.
Outcome run(const LogManager::LogIndex& index, Gate& gate, const char* className, std::size_t allowance,
            bool throughLogger) {
    LogStream& s = LogManager::instance().getLogStream(index);
    gate.out.clear();
    gate.allowance = allowance;
    Outcome outcome{};
    const auto body = [&] {
        LogStreamLocker lock(&s);
        outcome.stateAfterEntry = s.ostr().rdstate();
        outcome.indentInside = s.getIndent();
        gate.allowance = std::numeric_limits<std::size_t>::max();
        s.ostr().clear();
        s.ostr() << "after\n";
    };
    if (throughLogger) {
        FunctionLogger trace(className, "f", index);
        body();
    } else {
        {
            LogStreamLocker lock(&s);
            s.ostr() << "Enter " << className << "::"
                     << "f" << '\n';
            s.setIndent(s.getIndent() + 2);
        }
        body();
        LogStreamLocker lock(&s);
        s.setIndent(s.getIndent() - 2);
        s.ostr() << "Exit  " << className << "::"
                 << "f" << '\n';
    }
    outcome.indentAfter = s.getIndent();
    outcome.text = gate.out;
    // Back to a line start at indentation 2 for the next run.
    gate.allowance = std::numeric_limits<std::size_t>::max();
    writeLine(s, "");
    return outcome;
}

} // namespace

TEST(FunctionLoggerFaults, ADestinationThatFailsMidLineAndRecoversGetsWhatTheOperatorsWrite) {
    static Gate gate;
    std::streambuf* const original = std::cout.rdbuf(&gate);
    testsystem::setVariable("TEVT_FAULT_LOG", "cout");
    const LogManager::LogIndex index{7, "TEVT_FAULT"};
    ASSERT_TRUE(LogManager::instance().isEnabled(index));
    LogStream& s = LogManager::instance().getLogStream(index);
    {
        LogStreamLocker lock(&s);
        s.setIndent(2);
    }
    int cases = 0;
    for (const char* className : {"Demo", "Two\nLines", "\n", ""})
        for (std::size_t allowance = 0; allowance <= 24; ++allowance) {
            const Outcome reference = run(index, gate, className, allowance, false);
            const Outcome logged = run(index, gate, className, allowance, true);
            const std::string label = std::string("class \"") + className + "\", allowance " +
                                      std::to_string(allowance);
            EXPECT_EQ(logged.text, reference.text) << label;
            EXPECT_EQ(logged.stateAfterEntry, reference.stateAfterEntry) << label;
            EXPECT_EQ(logged.indentInside, reference.indentInside) << label;
            EXPECT_EQ(logged.indentAfter, reference.indentAfter) << label;
            ++cases;
        }
    EXPECT_EQ(cases, 4 * 25);
    std::cout.rdbuf(original);
}
