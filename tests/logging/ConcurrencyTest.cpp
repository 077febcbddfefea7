// SPDX-License-Identifier: Apache-2.0
// Logging from several threads at once. Every test ends by accounting for
// each line written: present exactly once, whole, in its thread's order.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace TEV;
using namespace TEV::Logging;

using logtest::channel;
using logtest::writeLine;

namespace {

// Starts count threads that run body(i) as close to together as possible.
void together(int count, const std::function<void(int)>& body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            // Each thread counts itself in and waits for the rest: with count = 8, no body starts
            // before the eighth has arrived. The index i is captured by value because the loop
            // goes on changing it.
            ready.fetch_add(1);
            while (ready.load() < count)
                std::this_thread::yield();
            body(i);
        });
    // The threads use ready and body by reference, so they must end before this returns. The joins
    // also let the caller read what the threads wrote without a lock.
    for (std::thread& t : threads)
        t.join();
}

} // namespace

TEST(LoggingConcurrency, EveryLineArrivesOnceAndWhole) {
    constexpr int threads = 8, perThread = 2000;
    // The threads race on the channel's first query too.
    const LogManager::LogIndex index = channel(10, "TEVT_CONC_LINES");
    logtest::takeStandardOutput();
    together(threads, [&](int t) {
        for (int i = 0; i < perThread; ++i)
            writeLine(index, "thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
    });
    std::map<int, int> nextOfThread;
    int total = 0;
    for (const std::string& line : logtest::lines(logtest::takeStandardOutput())) {
        int t = -1, i = -1;
        char tail[8] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), " thread %d line %d %7s", &t, &i, tail), 3) << line;
        ASSERT_STREQ(tail, "end") << line;
        ASSERT_EQ(line, " thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
        // In order within each thread, hence each exactly once.
        ASSERT_EQ(i, nextOfThread[t]++) << line;
        ++total;
    }
    EXPECT_EQ(total, threads * perThread);
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(nextOfThread[t], perThread) << t;
}

TEST(LoggingConcurrency, ThreadsKeepSeparateIndentationOnOneStream) {
    constexpr int threads = 4, rounds = 300;
    const LogManager::LogIndex index = channel(20, "TEVT_CONC_INDENT", {"cout", nullptr, "threadid"});
    LogManager::instance().isEnabled(index);
    logtest::takeStandardOutput();
    std::vector<std::string> threadTexts(threads);
    together(threads, [&](int t) {
        threadTexts[std::size_t(t)] = ThreadID().asString();
        for (int r = 0; r < rounds; ++r) {
            FunctionLogger f("Conc", "f", index);
            FunctionLogger g("Conc", "g", index);
            writeLine(index, "work");
        }
    });
    // Per thread, the same five lines each round, at that thread's own depth.
    const std::vector<std::string> round = {" Enter Conc::f", "   Enter Conc::g", "     work", "   Exit  Conc::g",
                                            " Exit  Conc::f"};
    std::map<std::string, std::size_t> position;
    for (const std::string& line : logtest::lines(logtest::takeStandardOutput())) {
        const std::size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string thread = line.substr(0, space);
        std::size_t& at = position[thread];
        ASSERT_EQ(line.substr(space + 1), round[at % round.size()]) << "thread " << thread;
        ++at;
    }
    ASSERT_EQ(position.size(), std::size_t(threads));
    for (const std::string& text : threadTexts)
        EXPECT_EQ(position[text], round.size() * rounds) << text;
}

TEST(LoggingConcurrency, LockerIsRecursiveAndExcludesOtherThreads) {
    // A stream of its own: the registry's standard-output stream may carry
    // prefixes that other tests of this process asked for.
    logtest::CapturedStandardOutput::get();
    LogStream stream("cout");
    logtest::takeStandardOutput();
    std::mutex eventsLock;
    std::vector<std::string> events;
    auto record = [&](const char* e) {
        std::lock_guard<std::mutex> g(eventsLock);
        events.push_back(e);
    };
    std::atomic<bool> holding{false};
    std::thread owner([&] {
        LogStreamLocker outer(&stream);
        {
            LogStreamLocker inner(&stream); // the same thread again: no wait
            holding = true;
            stream.ostr() << "owner inner\n";
        }
        record("inner released");
        // Long enough for the waiting thread to get in if the inner locker
        // had released the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stream.ostr() << "owner outer\n";
        record("outer releasing");
    });
    while (!holding)
        std::this_thread::yield();
    std::thread waiter([&] {
        LogStreamLocker lock(&stream);
        record("waiter locked");
        stream.ostr() << "waiter\n";
    });
    owner.join();
    waiter.join();
    EXPECT_EQ(events, (std::vector<std::string>{"inner released", "outer releasing", "waiter locked"}));
    EXPECT_EQ(logtest::takeStandardOutput(), " owner inner\n owner outer\n waiter\n");
}

TEST(LoggingConcurrency, SharedFileStreamKeepsEveryLine) {
    constexpr int threads = 6, perThread = 3000;
    logtest::TempDir dir;
    const std::string file = dir.file("shared.log");
    {
        // The inner scope ends the stream's life before the file is read back.
        LogStream stream(file);
        together(threads, [&](int t) {
            for (int i = 0; i < perThread; ++i) {
                LogStreamLocker lock(&stream);
                stream.ostr() << t << ':' << i << '\n';
            }
        });
    }
    // A repeated line makes insert() report false. With no repeats, the size must be 6 * 3000 =
    // 18000.
    std::set<std::string> seen;
    for (const std::string& line : logtest::lines(logtest::readFile(file)))
        EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    EXPECT_EQ(seen.size(), std::size_t(threads * perThread));
    // Spot checks of the content, which the size alone does not show: i takes the values 0, 997,
    // 1994 and 2991 for each thread.
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; i += 997)
            EXPECT_EQ(seen.count(" " + std::to_string(t) + ":" + std::to_string(i)), 1u);
}

// ---------------------------------------------------------------- stress

namespace {

// Sixteen threads trace nested functions on four channels that share one
// file, and write locked bursts at the innermost level; inside each burst the
// thread takes the stream's lock again and traces one more function, so that
// the registry is queried while the stream's lock is held.
constexpr int stressThreads = 16, stressRounds = 120, burstLines = 4;
constexpr unsigned stressFirstNumber = 40;
const char* const stressNames[] = {"TEVT_STRESS_A", "TEVT_STRESS_B", "TEVT_STRESS_C", "TEVT_STRESS_D"};
// One name for each depth that levelsOf() can give; a larger maximum there needs more names here.
const char* const depthNames[] = {"depth0", "depth1", "depth2"};

// The index wraps round the four channels: k = 5 gives number 41 with TEVT_STRESS_B.
LogManager::LogIndex stressChannel(int k) { return {stressFirstNumber + unsigned(k % 4), stressNames[k % 4]}; }
// Gives 1 to 3 nested functions, changing from round to round: t = 1, r = 1 gives 3, and r = 2
// gives 1.
int levelsOf(int t, int r) { return (t + r) % 3 + 1; }
std::string burstText(int t, int r, const std::string& what) {
    return "burst " + std::to_string(t) + ' ' + std::to_string(r) + ' ' + what;
}

void stressBurst(int t, int r) {
    const LogManager::LogIndex index = stressChannel(r);
    if (!LogManager::instance().isEnabled(index)) return;
    LogStream& stream = LogManager::instance().getLogStream(index);
    // Held until the function returns, so that the burst's lines stay together in the shared file.
    LogStreamLocker lock(&stream);
    stream.ostr() << burstText(t, r, "begin") << '\n';
    for (int k = 0; k < burstLines; ++k) {
        // For k = 2 the trace goes to the next channel, whose lines land inside this burst because
        // the channels share the file. The trace is destroyed before the second locker, so its
        // exit line is still written under both.
        if (k == burstLines / 2) {
            LogStreamLocker again(&stream);
            FunctionLogger inner("Stress", "inBurst", stressChannel(r + 1));
            stream.ostr() << burstText(t, r, "line " + std::to_string(k)) << '\n';
        } else {
            stream.ostr() << burstText(t, r, "line " + std::to_string(k)) << '\n';
        }
    }
    stream.ostr() << burstText(t, r, "end") << '\n';
}

// The trace lives across the recursive call, so its exit line follows everything deeper. With
// three levels, depths 0, 1 and 2 are entered and the burst is written at depth 2.
void stressNested(int t, int r, int depth) {
    FunctionLogger trace("Stress", depthNames[depth], stressChannel(t + depth));
    // Above the channels' level: writes nothing, changes no indentation.
    FunctionLogger quiet("Stress", "quiet", 3, stressChannel(t + depth + 1));
    if (depth + 1 < levelsOf(t, r))
        stressNested(t, r, depth + 1);
    else
        stressBurst(t, r);
}

// The lines thread t writes, in its order, without the thread prefix.
std::vector<std::string> expectedStressLines(int t) {
    std::vector<std::string> out;
    // Adds the one blank that comes before the text even at indentation 0, so an indentation of 2
    // gives three blanks.
    auto line = [&](int indent, const std::string& text) { out.push_back(std::string(indent + 1, ' ') + text); };
    for (int r = 0; r < stressRounds; ++r) {
        const int levels = levelsOf(t, r);
        for (int d = 0; d < levels; ++d)
            line(2 * d, std::string("Enter Stress::") + depthNames[d]);
        // Text is written two columns deeper than the function around it. With three levels the
        // functions stand at 0, 2 and 4, the burst at 6 and the line inside inBurst at 8.
        const int inner = 2 * levels;
        line(inner, burstText(t, r, "begin"));
        for (int k = 0; k < burstLines; ++k) {
            if (k == burstLines / 2) {
                line(inner, "Enter Stress::inBurst");
                line(inner + 2, burstText(t, r, "line " + std::to_string(k)));
                line(inner, "Exit  Stress::inBurst");
            } else {
                line(inner, burstText(t, r, "line " + std::to_string(k)));
            }
        }
        line(inner, burstText(t, r, "end"));
        for (int d = levels - 1; d >= 0; --d)
            line(2 * d, std::string("Exit  Stress::") + depthNames[d]);
    }
    return out;
}

} // namespace

TEST(LoggingConcurrency, StressOnChannelsSharingOneFile) {
    logtest::TempDir dir;
    const std::string file = dir.file("stress.log");
    const std::string threadsFile = dir.file("threads");
    // In a child whose exit closes the file; the threads race on the first
    // query of every channel.
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        for (const char* name : stressNames) {
            testsystem::setVariable(std::string(name) + "_LOG", file.c_str());
            testsystem::setVariable(std::string(name) + "_PREFIX", "threadid");
            testsystem::setVariable(std::string(name) + "_LEVEL", "2");
        }
        std::vector<std::string> texts(stressThreads);
        together(stressThreads, [&](int t) {
            texts[std::size_t(t)] = ThreadID().asString();
            for (int r = 0; r < stressRounds; ++r)
                stressNested(t, r, 0);
        });
        std::ofstream out(threadsFile);
        for (const std::string& text : texts)
            out << text << '\n';
    });
    ASSERT_TRUE(logtest::exitedCleanly(child)) << child;

    std::map<std::string, int> threadOf;
    for (const std::string& text : logtest::lines(logtest::readFile(threadsFile)))
        threadOf.emplace(text, int(threadOf.size()));
    ASSERT_EQ(threadOf.size(), std::size_t(stressThreads));

    std::vector<std::vector<std::string>> written(stressThreads);
    std::vector<std::vector<std::pair<std::size_t, std::string>>> open(stressThreads);
    int burstOwner = -1;
    const std::vector<std::string> all = logtest::lines(logtest::readFile(file));
    for (std::size_t n = 0; n < all.size(); ++n) {
        const std::string& line = all[n];
        const std::size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << "line " << n;
        const auto found = threadOf.find(line.substr(0, space));
        ASSERT_NE(found, threadOf.end()) << "line " << n << ": " << line;
        const int t = found->second;
        const std::string rest = line.substr(space + 1);
        written[std::size_t(t)].push_back(rest);

        // A burst holds the stream from its first line to its last.
        const std::size_t indent = rest.find_first_not_of(' ');
        const std::string text = rest.substr(indent);
        if (burstOwner >= 0) {
            ASSERT_EQ(t, burstOwner) << "line " << n << " inside another thread's burst: " << line;
        }
        if (text.rfind("burst ", 0) == 0 && text.size() > 6 && text.compare(text.size() - 6, 6, " begin") == 0)
            burstOwner = t;
        else if (text.rfind("burst ", 0) == 0 && text.compare(text.size() - 4, 4, " end") == 0)
            burstOwner = -1;

        // Each "Exit  " closes its thread's innermost "Enter ", at its indentation.
        auto& stack = open[std::size_t(t)];
        if (text.rfind("Enter ", 0) == 0) {
            stack.emplace_back(indent, text.substr(6));
        } else if (text.rfind("Exit  ", 0) == 0) {
            ASSERT_FALSE(stack.empty()) << "line " << n << ": " << line;
            EXPECT_EQ(stack.back(), std::make_pair(indent, text.substr(6))) << "line " << n;
            stack.pop_back();
        }
    }
    EXPECT_EQ(burstOwner, -1);

    std::size_t expectedTotal = 0;
    for (int t = 0; t < stressThreads; ++t) {
        EXPECT_TRUE(open[std::size_t(t)].empty()) << "thread " << t;
        const std::vector<std::string> expected = expectedStressLines(t);
        expectedTotal += expected.size();
        const std::vector<std::string>& got = written[std::size_t(t)];
        // Every line of the thread once, in its order: the first difference.
        const auto diff = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        EXPECT_TRUE(diff.first == got.end() && diff.second == expected.end())
            << "thread " << t << " differs at its line " << (diff.first - got.begin()) << ": got \""
            << (diff.first != got.end() ? *diff.first : "(end)") << "\", expected \""
            << (diff.second != expected.end() ? *diff.second : "(end)") << "\"";
    }
    EXPECT_EQ(all.size(), expectedTotal);
}

// ---------------------------------------------------------------- indentation per thread and per stream

namespace {

// Four channels on three files: the first two share a file, hence a stream
// and its indentation.
const char* const spreadNames[] = {"TEVT_SPREAD_A", "TEVT_SPREAD_B", "TEVT_SPREAD_C", "TEVT_SPREAD_D"};
constexpr int spreadStreamOf[] = {0, 0, 1, 2};
constexpr int spreadStreams = 3, spreadThreads = 12, spreadRounds = 150;

LogManager::LogIndex spreadChannel(int k) { return {300 + unsigned(k), spreadNames[k]}; }

// The channels of round r of thread t: the outer logger's, the inner
// logger's and the body line's.
void spreadPattern(int t, int r, int& a, int& b, int& c) {
    a = (t + r) % 4;
    b = (3 * t + 5 * r + 1) % 4;
    c = (t + 2 * r + 3) % 4;
}

std::string spreadClass(int t) { return "T" + std::to_string(t); }

// What thread t writes to each file, by a plain model of the nesting:
// every line starts with its thread's depth on that stream plus one space.
std::vector<std::vector<std::string>> expectedSpreadLines(int t) {
    std::vector<std::vector<std::string>> files(spreadStreams);
    int depth[spreadStreams] = {};
    const auto line = [&](int stream, const std::string& text) {
        files[std::size_t(stream)].push_back(std::string(std::size_t(depth[stream] + 1), ' ') + text);
    };
    const std::string cls = spreadClass(t);
    for (int r = 0; r < spreadRounds; ++r) {
        int a, b, c;
        spreadPattern(t, r, a, b, c);
        const int sa = spreadStreamOf[a], sb = spreadStreamOf[b], sc = spreadStreamOf[c];
        line(sa, "Enter " + cls + "::outer");
        depth[sa] += 2;
        line(sb, "Enter " + cls + "::inner");
        depth[sb] += 2;
        line(sc, "t" + std::to_string(t) + " r" + std::to_string(r) + " inner");
        depth[sb] -= 2;
        line(sb, "Exit  " + cls + "::inner");
        line(sb, "t" + std::to_string(t) + " r" + std::to_string(r) + " outer");
        depth[sa] -= 2;
        line(sa, "Exit  " + cls + "::outer");
    }
    return files;
}

// The calling thread's indentation on each stream against the model's
// depth; counts the streams where they differ.
int spreadMismatches(const int (&depth)[spreadStreams]) {
    int mismatches = 0;
    for (int k : {0, 2, 3}) {
        LogStream& stream = LogManager::instance().getLogStream(spreadChannel(k));
        LogStreamLocker lock(&stream);
        if (stream.getIndent() != depth[spreadStreamOf[k]]) ++mismatches;
    }
    return mismatches;
}

} // namespace

// Twelve threads in two waves, the second started after the first has ended,
// nest loggers across three streams at once. Each thread's indentation on
// each stream follows its own nesting there and nothing else, through the
// accessors and in the files; every line arrives exactly once, in order. A
// thread of the second wave finds what the first wave left under its
// identity, or nothing.
TEST(LoggingConcurrency, IndentationIsPerThreadAndPerStream) {
    logtest::TempDir dir;
    std::vector<std::string> files;
    for (int s = 0; s < spreadStreams; ++s)
        files.push_back(dir.file("spread" + std::to_string(s) + ".log"));
    const logtest::Outcome child = logtest::runInChild(dir, [&] {
        for (int k = 0; k < 4; ++k)
            testsystem::setVariable(std::string(spreadNames[k]) + "_LOG",
                                    files[std::size_t(spreadStreamOf[k])].c_str());
        std::vector<std::string> classes;
        for (int t = 0; t < spreadThreads; ++t)
            classes.push_back(spreadClass(t));
        std::atomic<int> mismatches{0};
        std::mutex leftMutex;
        std::map<ThreadID, int> left; // what the first wave left on the second stream
        const LogManager::LogIndex residue = spreadChannel(2);
        const auto run = [&](int t) {
            LogStream& residueStream = LogManager::instance().getLogStream(residue);
            if (t >= spreadThreads / 2) {
                std::lock_guard<std::mutex> guard(leftMutex);
                const auto found = left.find(ThreadID());
                LogStreamLocker lock(&residueStream);
                if (residueStream.getIndent() != (found == left.end() ? 0 : found->second)) mismatches.fetch_add(1);
                residueStream.setIndent(0);
            }
            int depth[spreadStreams] = {};
            const char* cls = classes[std::size_t(t)].c_str();
            for (int r = 0; r < spreadRounds; ++r) {
                int a, b, c;
                spreadPattern(t, r, a, b, c);
                {
                    FunctionLogger outer(cls, "outer", spreadChannel(a));
                    depth[spreadStreamOf[a]] += 2;
                    {
                        FunctionLogger inner(cls, "inner", spreadChannel(b));
                        depth[spreadStreamOf[b]] += 2;
                        mismatches.fetch_add(spreadMismatches(depth));
                        writeLine(spreadChannel(c), "t" + std::to_string(t) + " r" + std::to_string(r) + " inner");
                    }
                    depth[spreadStreamOf[b]] -= 2;
                    writeLine(spreadChannel(b), "t" + std::to_string(t) + " r" + std::to_string(r) + " outer");
                }
                depth[spreadStreamOf[a]] -= 2;
                mismatches.fetch_add(spreadMismatches(depth));
            }
            if (t < spreadThreads / 2) {
                std::lock_guard<std::mutex> guard(leftMutex);
                LogStreamLocker lock(&residueStream);
                residueStream.setIndent(1000 + t);
                left[ThreadID()] = 1000 + t;
            }
        };
        together(spreadThreads / 2, run);
        together(spreadThreads / 2, [&](int t) { run(spreadThreads / 2 + t); });
        std::exit(mismatches.load() == 0 ? 0 : 1);
    });
    ASSERT_TRUE(logtest::exitedCleanly(child))
        << child << "an accessor showed another indentation than the thread's own nesting";

    for (int s = 0; s < spreadStreams; ++s) {
        std::vector<std::vector<std::string>> got(spreadThreads);
        std::size_t total = 0;
        for (const std::string& line : logtest::lines(logtest::readFile(files[std::size_t(s)]))) {
            const std::size_t start = line.find_first_not_of(' ');
            ASSERT_NE(start, std::string::npos) << "file " << s;
            int t = -1;
            const std::string text = line.substr(start);
            if (std::sscanf(text.c_str(), "Enter T%d::", &t) != 1 &&
                std::sscanf(text.c_str(), "Exit  T%d::", &t) != 1 && std::sscanf(text.c_str(), "t%d ", &t) != 1)
                t = -1;
            ASSERT_TRUE(t >= 0 && t < spreadThreads) << "file " << s << ": " << line;
            got[std::size_t(t)].push_back(line);
            ++total;
        }
        std::size_t expectedTotal = 0;
        for (int t = 0; t < spreadThreads; ++t) {
            const std::vector<std::string> expected = expectedSpreadLines(t)[std::size_t(s)];
            expectedTotal += expected.size();
            const std::vector<std::string>& lines = got[std::size_t(t)];
            const auto diff = std::mismatch(lines.begin(), lines.end(), expected.begin(), expected.end());
            EXPECT_TRUE(diff.first == lines.end() && diff.second == expected.end())
                << "file " << s << ", thread " << t << ", its line " << (diff.first - lines.begin()) << ": got \""
                << (diff.first != lines.end() ? *diff.first : "(end)") << "\", expected \""
                << (diff.second != expected.end() ? *diff.second : "(end)") << "\"";
        }
        EXPECT_EQ(total, expectedTotal) << "file " << s;
        EXPECT_GT(expectedTotal, 1000u) << "file " << s;
    }
}
