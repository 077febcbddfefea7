// SPDX-License-Identifier: Apache-2.0
#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <ctime>
#include <iomanip>
#include <map>
#include <new>
#include <thread>

using namespace TEV;
using namespace TEV::Logging;
using logtest::normalise;

namespace {

// A destination with a put area of one byte: nearly every character of a
// prefix or a line arrives through overflow, so prefixes straddle flushes.
class OneByteBuffer : public std::streambuf {
public:
    // The first character fits into slot without a call to overflow; the second finds the area
    // full. For "ab", overflow moves 'a' to out and leaves 'b' in slot.
    OneByteBuffer() { setp(&slot, &slot + 1); }
    // The last character may still sit in slot, so it is drained first; otherwise "ab" would read
    // back as "a".
    std::string text() {
        drain();
        return out;
    }
    // Counts the flushes that get through to this destination; the flushing test expects none.
    int syncCalls = 0;

protected:
    int_type overflow(int_type ch) override {
        drain();
        // An eof argument asks for room without bringing a character, so nothing is stored.
        // not_eof then turns it into some other value, because returning eof would report a
        // failure.
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            // Marks the single place as used again, so that the next character comes through
            // overflow too.
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override {
        ++syncCalls;
        drain();
        return 0;
    }

private:
    // Appends only what lies between pbase and pptr, so draining an empty area adds nothing and
    // repeated calls do no harm. setp moves pptr back to the start, which frees slot for the next
    // character.
    void drain() {
        out.append(pbase(), pptr());
        setp(&slot, &slot + 1);
    }
    char slot = 0;
    std::string out;
};

// A destination that refuses every character.
class RefusingBuffer : public std::streambuf {
protected:
    // No put area is ever set, so each character arrives here, and eof tells the writer that it
    // was not taken.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// Runs writer on a filtering stream over a destination and returns what
// arrived, normalised.
using Writer = std::function<void(FilteringOStream<LoggingInserter>&)>;

// The thread text is taken on the calling thread, so the writer has to log on that same thread for
// its identity to be normalised to T. dest is read while the filter is still alive and unflushed:
// characters must pass straight through.
std::string filteredThroughString(const Writer& writer) {
    std::ostringstream dest;
    FilteringOStream<LoggingInserter> filter(dest);
    writer(filter);
    return normalise(dest.str(), logtest::currentThreadText());
}

// Builds the filter from a buffer pointer, where filteredThroughString uses a stream, so the rows
// exercise both constructors.
std::string filteredThroughOneByte(const Writer& writer) {
    OneByteBuffer dest;
    FilteringOStream<LoggingInserter> filter(&dest);
    writer(filter);
    return normalise(dest.text(), logtest::currentThreadText());
}

// The settings go in before the text because a prefix is composed at the first character of its
// line. The lambda keeps only the pointer to text, so the characters must outlive the writer; the
// rows pass literals.
Writer lineWriter(unsigned items, int indent, const char* text) {
    return [=](FilteringOStream<LoggingInserter>& s) {
        s.inserter().setPrefixItems(items);
        s.inserter().setIndent(indent);
        s << text;
    };
}

} // namespace

TEST(LoggingInserter, LineLayout) {
    struct Row {
        Writer writer;
        const char* expected;
        const char* label;
    };
    // Expected lines read as T, then D, each followed by a blank if selected, then indentation
    // plus one blanks, none if that is zero or less. Items 3 with indentation 2 give "T D " and
    // three blanks; indentation -3 gives "T D " alone.
    const Row rows[] = {
        {lineWriter(0, 0, ""), "", "nothing written, no prefix"},
        {lineWriter(0, 0, "\n"), " \n", "a first newline gets a prefix"},
        {lineWriter(0, 0, "text\n\n"), " text\n \n", "an empty line is its prefix"},
        {lineWriter(0, 0, "a\nb"), " a\n b", "no prefix left behind a final newline"},
        {lineWriter(0, 0, "a\rb\n"), " a\rb\n", "only a newline ends a line"},
        {lineWriter(0, 4, "x\n"), "     x\n", "indentation plus one space"},
        {lineWriter(0, -1, "x\n"), "x\n", "indentation -1: none"},
        {lineWriter(0, -5, "x\n"), "x\n", "indentation -5: none"},
        {lineWriter(4, 0, "x\n"), " x\n", "item 4 alone changes nothing"},
        {lineWriter(1, 0, "x\n"), "D  x\n", "date and time"},
        {lineWriter(2, 0, "x\n"), "T  x\n", "thread identity"},
        {lineWriter(3, 2, "x\ny\n"), "T D    x\nT D    y\n", "both items, thread first"},
        {lineWriter(7, -3, "x\n"), "T D x\n", "both items, negative indentation"},
        {[](FilteringOStream<LoggingInserter>& s) {
             s.inserter().setPrefixItems(1);
             s.inserter().setPrefixItems(2);
             s << "x\n";
         },
         "T D  x\n", "items accumulate"},
        {[](FilteringOStream<LoggingInserter>& s) {
             // Width and fill belong to the filter's own stream: 3.5 in a field of five becomes
             // "..3.5".
             s << "value " << 42 << ' ' << std::setw(5) << std::setfill('.') << 3.5 << "\n";
         },
         " value 42 ..3.5\n", "one line from several insertions gets one prefix"},
        {[](FilteringOStream<LoggingInserter>& s) {
             // The first line has already begun at 'a', so the new indentation shows only before
             // 'c', as 6 + 1 = 7 blanks.
             s << "a";
             s.inserter().setIndent(6);
             s << "b\nc\n";
         },
         " ab\n       c\n", "indentation is read at the first character of a line"},
    };
    for (const Row& row : rows) {
        // Each run gets a fresh filter, since prefix items accumulate and a reused one would carry
        // them into the next row.
        EXPECT_EQ(filteredThroughString(row.writer), row.expected) << row.label;
        EXPECT_EQ(filteredThroughOneByte(row.writer), row.expected) << row.label << " (one-byte destination)";
    }
}

TEST(LoggingInserter, DateTimeIsTheLocalTimeOfTheLine) {
    // A new thread for each zone: the date text is cached per thread and
    // second, so a zone change shows from the next second on.
    // Zones far from each other, in the forms each C run-time parses.
#if defined(_WIN32)
    const char* const zones[] = {"UTC0", "ABC-13", "XYZ9:30"};
#else
    // POSIX counts offsets westward, so -13 means 13 hours ahead of UTC and 9:30 means nine and a
    // half hours behind. Names that contain digits or signs need the angle brackets.
    const char* const zones[] = {"UTC0", "<+13>-13", "<-0930>9:30"};
#endif
    for (const char* zone : zones) {
        std::string seen, before, after;
        std::thread([&] {
            testsystem::setVariable("TZ", zone);
            testsystem::applyTimeZone();
            auto format = [](std::time_t t) {
                const std::tm local = testsystem::localTime(t);
                char text[32];
                std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
                return std::string(text);
            };
            std::ostringstream dest;
            FilteringOStream<LoggingInserter> filter(dest);
            filter.inserter().setPrefixItems(LoggingInserter::DateTime);
            // The clock may tick while the line is written, so the time is taken on both sides and
            // either text is accepted.
            before = format(std::time(nullptr));
            filter << "x\n";
            after = format(std::time(nullptr));
            // The date and time come first in the line and take 19 characters: 10 for the date, a
            // blank and 8 for the time.
            seen = dest.str().substr(0, 19);
        }).join();
        EXPECT_TRUE(seen == before || seen == after) << zone << ": " << seen << " vs " << before;
        // Run at a chosen moment (see the test list): the clock must show it.
        if (const char* faked = std::getenv("TEV_TEST_FAKED_UTC_MINUTE"); faked != nullptr && zone == zones[0]) {
            // The first 16 characters stop at the minute, so the seconds that pass after the clock
            // is set do not matter. The first zone is UTC0, which makes the local text the UTC
            // one.
            EXPECT_EQ(before.substr(0, 16), faked) << "the clock was not set";
        }
    }
    // TZ belongs to the whole process, so the last zone would otherwise stay in force for later
    // tests.
    testsystem::setVariable("TZ", nullptr);
    testsystem::applyTimeZone();
}

TEST(LoggingInserter, IndentationIsPerThread) {
    std::ostringstream dest;
    FilteringOStream<LoggingInserter> filter(dest);
    filter.inserter().setIndent(4);
    int otherBefore = -1, otherAfter = -1;
    std::thread([&] {
        otherBefore = filter.inserter().getIndent();
        // The extreme value checks that indentation plus one stays negative and yields no blanks,
        // so "b" arrives bare.
        filter.inserter().setIndent(INT_MIN);
        otherAfter = filter.inserter().getIndent();
        filter << "b\n";
    }).join();
    filter << "a\n";
    EXPECT_EQ(otherBefore, 0);
    EXPECT_EQ(otherAfter, INT_MIN);
    EXPECT_EQ(filter.inserter().getIndent(), 4);
    EXPECT_EQ(dest.str(), "b\n     a\n");
}

TEST(LoggingInserter, CopyTakenMidLineContinuesTheLine) {
    std::ostringstream first, second, third;
    FilteringOStream<LoggingInserter> a(first), b(second);
    a.inserter().setPrefixItems(LoggingInserter::ThreadId);
    a.inserter().setIndent(2);
    a << "par";

    // Assignment carries over the items, the indentation and the fact that a line is open. "tial"
    // therefore gets no prefix, while "next" gets the thread and 2 + 1 blanks.
    b.inserter() = a.inserter();
    b << "tial\nnext\n";
    EXPECT_EQ(normalise(second.str(), logtest::currentThreadText()), "tial\nT    next\n");

    // The same holds for copy construction. The inserter is handed its destination with each call,
    // so the copy can write straight into another buffer.
    LoggingInserter copy(a.inserter());
    for (char c : std::string("t\nu\n"))
        copy(*third.rdbuf(), c);
    EXPECT_EQ(normalise(third.str(), logtest::currentThreadText()), "t\nT    u\n");
}

// ---------------------------------------------------------------- indentation lookup and block insertion

// An inserter destroyed and another built at the same address, and an
// inserter assigned over, never show a thread the entry it had before.
TEST(LoggingInserter, IndentationOfAnInserterThatIsGoneIsNotSeenAgain) {
    using Filter = FilteringOStream<LoggingInserter>;
    alignas(Filter) unsigned char storage[sizeof(Filter)];
    for (int round = 0; round < 3; ++round) {
        std::ostringstream dest;
        Filter* filter = ::new (static_cast<void*>(storage)) Filter(dest);
        EXPECT_EQ(filter->inserter().getIndent(), 0) << round;
        *filter << "fresh\n";
        filter->inserter().setIndent(6 + round);
        *filter << "deep\n";
        EXPECT_EQ(filter->inserter().getIndent(), 6 + round) << round;
        EXPECT_EQ(dest.str(), " fresh\n" + std::string(7 + round, ' ') + "deep\n") << round;
        filter->~Filter();
    }

    // The target has an entry for this thread, the source only another
    // thread's: after the assignment this thread has none there.
    LoggingInserter source, target;
    std::thread([&] { source.setIndent(12); }).join();
    target.setIndent(4);
    ASSERT_EQ(target.getIndent(), 4);
    target = source;
    EXPECT_EQ(target.getIndent(), 0);
    target.setIndent(8);
    EXPECT_EQ(target.getIndent(), 8);
    EXPECT_EQ(source.getIndent(), 0);
    std::ostringstream dest;
    target(*dest.rdbuf(), 'x');
    EXPECT_EQ(dest.str(), "         x");

    // Copies have entries of their own.
    LoggingInserter copy(target);
    copy.setIndent(1);
    EXPECT_EQ(target.getIndent(), 8);
    EXPECT_EQ(copy.getIndent(), 1);
}

// Threads one after another, each ending before the next starts (a new one
// may get an ended one's identity and its thread storage): each sees the
// indentation recorded under its identity, on each of several inserters,
// and 0 where there is none.
TEST(LoggingInserter, ThreadsThatEndLeaveTheirIndentationToTheirIdentity) {
    LoggingInserter inserters[5];
    std::map<ThreadID, int> recorded[5];
    int mismatches = 0;
    for (int t = 0; t < 64; ++t) {
        std::thread([&, t] {
            const ThreadID self;
            for (int i = 0; i < 5; ++i) {
                const auto found = recorded[i].find(self);
                const int expected = found == recorded[i].end() ? 0 : found->second;
                if (inserters[i].getIndent() != expected) ++mismatches;
                if ((t + i) % 3 != 0) {
                    inserters[i].setIndent(100 * t + i + 1);
                    recorded[i][self] = 100 * t + i + 1;
                }
                if (inserters[i].getIndent() != (recorded[i].count(self) ? recorded[i][self] : 0)) ++mismatches;
            }
        }).join();
    }
    EXPECT_EQ(mismatches, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(inserters[i].getIndent(), recorded[i].count(ThreadID()) ? recorded[i][ThreadID()] : 0) << i;
}

// A forked child's thread has an identity of its own, so it starts with no
// indentation on a stream where its parent thread had one.
TEST(LoggingInserter, ForkedChildHasItsOwnIndentation) {
    if (!testsystem::kCanFork) GTEST_SKIP() << logtest::kNoForkReason;
    logtest::TempDir dir;
    LoggingInserter inserter;
    inserter.setIndent(6);
    ASSERT_EQ(inserter.getIndent(), 6);
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        if (inserter.getIndent() != 0) std::_Exit(1);
        inserter.setIndent(3);
        if (inserter.getIndent() != 3) std::_Exit(2);
    });
    EXPECT_TRUE(logtest::exitedCleanly(child)) << child;
    EXPECT_EQ(inserter.getIndent(), 6);
}

TEST(FilteringOutputStreambuf, FlushingDoesNotReachTheDestination) {
    OneByteBuffer dest;
    FilteringOStream<LoggingInserter> filter(&dest);
    // std::flush syncs the filter's buffer, which reports success without passing the request on.
    filter << "line\n" << std::flush;
    EXPECT_TRUE(filter.good());
    EXPECT_EQ(dest.syncCalls, 0);
    FilteringOutputStreambuf<LoggingInserter> buffer(&dest);
    EXPECT_EQ(buffer.overflow(std::char_traits<char>::eof()), 0);
    EXPECT_EQ(buffer.pubsync(), 0);
    EXPECT_EQ(buffer.underflow(), std::char_traits<char>::eof());
    EXPECT_EQ(dest.syncCalls, 0);
}

TEST(FilteringOutputStreambuf, FailedWritesMakeTheStreamBad) {
    RefusingBuffer refusing;
    FilteringOStream<LoggingInserter> refused(&refusing);
    refused << "x";
    EXPECT_TRUE(refused.bad());

    // With no destination at all, a write must fail in the same way as a refused one.
    FilteringOStream<LoggingInserter> nowhere(static_cast<std::streambuf*>(nullptr));
    nowhere << "x";
    EXPECT_TRUE(nowhere.bad());
    FilteringOutputStreambuf<LoggingInserter> buffer(nullptr);
    EXPECT_EQ(buffer.sputc('x'), std::char_traits<char>::eof());
}

namespace {

// An inserter of another kind: upper-cases letters and counts calls.
struct UpperCaser {
    int calls = 0;
    // Returns the result of sputc, so a destination that refuses the character is reported as eof.
    int operator()(std::streambuf& dest, int ch) {
        ++calls;
        return dest.sputc(char(std::toupper(ch)));
    }
};

} // namespace

TEST(FilteringOutputStreambuf, HandsEveryCharacterToTheInserter) {
    std::ostringstream dest;
    dest << std::hex << std::setw(10); // the destination's formatting plays no part
    FilteringOStream<UpperCaser> filter(dest);
    // Had the settings of dest counted, "abc" would have gained seven leading blanks and 12 would
    // have arrived as "C".
    filter << "abc" << 12;
    EXPECT_EQ(dest.str(), "ABC12");
    // Three letters and the two digits of 12 make five calls.
    EXPECT_EQ(filter.inserter().calls, 5);
}

// ---------------------------------------------------------------- LogStream

namespace {

// Runs the test body with the working directory in a temporary directory.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        saved = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    // Runs before the fixture's members are destroyed, so the process has left the directory by
    // the time dir goes; Windows does not remove a directory that is some process's current one.
    void TearDown() override { std::filesystem::current_path(saved); }
    logtest::TempDir dir;
    std::filesystem::path saved;
};

} // namespace

TEST_F(InTempDir, CoutNameWritesToStandardOutputOtherNamesAreFiles) {
    std::ostringstream captured;
    std::streambuf* const original = std::cout.rdbuf(captured.rdbuf());
    {
        LogStream standardOutput("cout");
        standardOutput.ostr() << "to standard output\n";
    }
    // One at a time: on Windows the three names are one file (names ignore
    // case and lose trailing spaces).
    for (const char* name : {"COUT", " cout", "cout "}) {
        {
            LogStream file(name);
            file.ostr() << name << "\n";
        }
        ASSERT_TRUE(std::filesystem::exists(name)) << '"' << name << '"';
        EXPECT_EQ(logtest::readFile(name), std::string(" ") + name + "\n");
        // Where the names denote one file, a leftover would satisfy the existence check for the
        // next name.
        std::filesystem::remove(name);
    }
    std::cout.rdbuf(original);
    EXPECT_EQ(captured.str(), " to standard output\n");
}

TEST_F(InTempDir, FileIsTruncatedAtConstructionAndWrittenAtDestruction) {
    {
        std::ofstream old("trace.log");
        old << "old contents\n";
    }
    // Held by pointer so that reset can end the stream at a chosen point, between the two looks at
    // the file.
    auto stream = std::make_unique<LogStream>("trace.log");
    EXPECT_EQ(std::filesystem::file_size("trace.log"), 0u);
    stream->setPrefixItems(LoggingInserter::ThreadId);
    stream->setIndent(1);
    EXPECT_EQ(stream->getIndent(), 1);
    stream->ostr() << "kept in the file's buffer\n" << std::flush;
    EXPECT_TRUE(stream->ostr().good());
    // Still empty after std::flush, because the flush stops at the filter and the short line waits
    // in the file's buffer until destruction.
    EXPECT_EQ(std::filesystem::file_size("trace.log"), 0u);
    stream.reset();
    EXPECT_EQ(normalise(logtest::readFile("trace.log"), logtest::currentThreadText()),
              "T   kept in the file's buffer\n");
}

TEST_F(InTempDir, EveryLineReachesTheFile) {
    constexpr int count = 50000; // several times the file's buffer
    {
        LogStream stream("many.log");
        for (int i = 0; i < count; ++i)
            stream.ostr() << "line " << i << '\n';
    }
    const std::vector<std::string> written = logtest::lines(logtest::readFile("many.log"));
    // Must hold before the loop below indexes written. Comparing by position then reveals lost,
    // doubled or reordered lines.
    ASSERT_EQ(written.size(), std::size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(written[std::size_t(i)], " line " + std::to_string(i));
}

TEST_F(InTempDir, UnopenableFileLosesTextQuietly) {
    // Opening a file does not create its missing parent directory, so the open fails; construction
    // must still succeed, and the failure shows at the first write.
    LogStream stream("missing-directory/trace.log");
    stream.ostr() << "lost\n";
    EXPECT_TRUE(stream.ostr().bad());
    stream.ostr() << "also lost\n";
    EXPECT_FALSE(std::filesystem::exists("missing-directory"));
}
