// Logging from several threads at once. Every test ends by accounting for
// each line written: present exactly once, whole, in its thread's order.

#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace TEV;
using namespace TEV::Logging;

namespace {

std::string take() { return logtest::CapturedStandardOutput::get().take(); }

LogManager::LogIndex channel(unsigned number, const char* name, const char* prefix = nullptr) {
    logtest::CapturedStandardOutput::get();
    testsystem::setVariable((std::string(name) + "_LOG").c_str(), "cout");
    if (prefix != nullptr)
        testsystem::setVariable((std::string(name) + "_PREFIX").c_str(), prefix);
    return LogManager::LogIndex{number, name};
}

// Starts count threads that run body(i) as close to together as possible.
void together(int count, const std::function<void(int)>& body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < count)
                std::this_thread::yield();
            body(i);
        });
    for (std::thread& t : threads)
        t.join();
}

void writeLine(const LogManager::LogIndex& index, const std::string& text) {
    if (!LogManager::instance().isEnabled(index))
        return;
    LogStream& stream = LogManager::instance().getLogStream(index);
    LogStreamLocker lock(&stream);
    stream.ostr() << text << '\n';
}

} // namespace

TEST(LoggingConcurrency, EveryLineArrivesOnceAndWhole) {
    constexpr int threads = 8, perThread = 2000;
    // The threads race on the channel's first query too.
    const LogManager::LogIndex index = channel(10, "TEVT_CONC_LINES");
    take();
    together(threads, [&](int t) {
        for (int i = 0; i < perThread; ++i)
            writeLine(index, "thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
    });
    std::map<int, int> nextOfThread;
    int total = 0;
    for (const std::string& line : logtest::lines(take())) {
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
    const LogManager::LogIndex index = channel(20, "TEVT_CONC_INDENT", "threadid");
    LogManager::instance().isEnabled(index);
    take();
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
    for (const std::string& line : logtest::lines(take())) {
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
    take();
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
    EXPECT_EQ(take(), " owner inner\n owner outer\n waiter\n");
}

TEST(LoggingConcurrency, SharedFileStreamKeepsEveryLine) {
    constexpr int threads = 6, perThread = 3000;
    logtest::TempDir dir;
    const std::string file = dir.file("shared.log");
    {
        LogStream stream(file);
        together(threads, [&](int t) {
            for (int i = 0; i < perThread; ++i) {
                LogStreamLocker lock(&stream);
                stream.ostr() << t << ':' << i << '\n';
            }
        });
    }
    std::set<std::string> seen;
    for (const std::string& line : logtest::lines(logtest::readFile(file)))
        EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    EXPECT_EQ(seen.size(), std::size_t(threads * perThread));
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; i += 997)
            EXPECT_EQ(seen.count(" " + std::to_string(t) + ":" + std::to_string(i)), 1u);
}
