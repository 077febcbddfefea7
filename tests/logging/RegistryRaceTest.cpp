// SPDX-License-Identifier: Apache-2.0
// Threads racing on the first queries of channels, while the table grows and
// other threads read channels configured earlier: every channel is configured
// exactly once, from one read of each of its variables, and every thread gets
// the same answers. Where the executable's own getenv replaces the C
// library's for the whole process (ELF), it counts the registry's reads of
// the variables of this test's channels.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace TEV::Logging;

namespace {

constexpr int kMaxOrdinals = 1024;
constexpr const char* kStem = "TEVT_RACE_";
const char* const kSuffixes[] = {"_LOG", "_LEVEL", "_PREFIX", "_FLUSH"};
constexpr int kSuffixCount = 4;

// Constant-initialised: getenv may be called before main.
std::atomic<int> gReads[kMaxOrdinals][kSuffixCount];

} // namespace

#if defined(__ELF__)
constexpr bool kCountsReads = true;

namespace {
// Counts a read of "TEVT_RACE_<ordinal><suffix>".
void countRead(const char* name) {
    const std::size_t stem = std::strlen(kStem);
    if (std::strncmp(name, kStem, stem) != 0) return;
    const char* p = name + stem;
    int ordinal = 0;
    if (*p < '0' || *p > '9') return;
    for (; *p >= '0' && *p <= '9'; ++p)
        ordinal = ordinal * 10 + (*p - '0');
    if (ordinal >= kMaxOrdinals) return;
    for (int s = 0; s < kSuffixCount; ++s)
        if (std::strcmp(p, kSuffixes[s]) == 0) gReads[ordinal][s].fetch_add(1);
}

} // namespace

extern "C" char** environ;
// Replaces the C library's getenv for every module of the process: the
// executable's definition comes first in the lookup order.
extern "C" char* getenv(const char* name) {
    countRead(name);
    const std::size_t length = std::strlen(name);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
    return nullptr;
}
#else
constexpr bool kCountsReads = false;
#endif

namespace {

// One channel of the test: its number, name and the configuration its
// variables give it.
struct Channel {
    int ordinal;
    unsigned int number;
    std::string name;
    bool enabled;
    bool hasLevel;
    int level;
    std::string destination;
};

// The channel of an ordinal: two of three have a destination, one of four
// destination files shared between them; most have a level, some none.
Channel makeChannel(int ordinal, unsigned int number, const logtest::TempDir& dir) {
    Channel c{ordinal,
              number,
              kStem + std::to_string(ordinal),
              ordinal % 3 != 0,
              ordinal % 7 != 0,
              ordinal % 5 - 2,
              dir.file("dest" + std::to_string(ordinal % 4) + ".log")};
    testsystem::setVariable(c.name + "_LOG", c.enabled ? c.destination.c_str() : nullptr);
    testsystem::setVariable(c.name + "_LEVEL", c.hasLevel ? std::to_string(c.level).c_str() : nullptr);
    testsystem::setVariable(c.name + "_PREFIX", ordinal % 2 ? "threadid" : nullptr);
    if (!c.hasLevel) c.level = INT_MIN;
    return c;
}

// What one thread saw of one channel.
struct Seen {
    bool enabled = false;
    bool atLevel = false;   // isEnabled(level, index)
    bool aboveLevel = true; // isEnabled(level + 1, index), level below INT_MAX
    const LogStream* stream = nullptr;
};

// The three queries in an order that depends on the thread, so that the
// first query of a channel is of every form across the threads.
Seen query(const Channel& c, int form) {
    LogManager& registry = LogManager::instance();
    const LogManager::LogIndex index{c.number, c.name.c_str()};
    Seen seen;
    switch (form % 3) {
    case 0:
        seen.enabled = registry.isEnabled(index);
        seen.atLevel = registry.isEnabled(c.level, index);
        seen.stream = &registry.getLogStream(index);
        break;
    case 1:
        seen.atLevel = registry.isEnabled(c.level, index);
        seen.stream = &registry.getLogStream(index);
        seen.enabled = registry.isEnabled(index);
        break;
    default:
        seen.stream = &registry.getLogStream(index);
        seen.enabled = registry.isEnabled(index);
        seen.atLevel = registry.isEnabled(c.level, index);
        break;
    }
    seen.aboveLevel = registry.isEnabled(c.level + 1, index);
    return seen;
}

void expectConfiguredOnce(const Channel& c) {
    if (!kCountsReads) return;
    const int ordinal = c.ordinal;
    EXPECT_EQ(gReads[ordinal][0].load(), 1) << c.name << "_LOG reads";
    EXPECT_EQ(gReads[ordinal][1].load(), 1) << c.name << "_LEVEL reads";
    EXPECT_EQ(gReads[ordinal][2].load(), c.enabled ? 1 : 0) << c.name << "_PREFIX reads";
    EXPECT_EQ(gReads[ordinal][3].load(), c.enabled ? 1 : 0) << c.name << "_FLUSH reads";
}

} // namespace

TEST(RegistryRace, FirstQueriesRacingWhileTheTableGrowsConfigureEachChannelOnce) {
    logtest::TempDir dir;
    constexpr int threads = 16, readers = 4, rounds = 12, perRound = 40;
    int ordinal = 0;

    // Configured before the race; read throughout it by the reader threads.
    std::vector<Channel> early;
    for (unsigned number : {0u, 5u, 63u, 64u})
        early.push_back(makeChannel(ordinal++, number, dir));
    std::vector<Seen> earlySeen;
    for (const Channel& c : early)
        earlySeen.push_back(query(c, 0));

    std::vector<std::vector<Channel>> roundChannels(rounds);
    for (int r = 0; r < rounds; ++r)
        for (int j = 0; j < perRound; ++j) {
            // Half of each round's numbers lie beyond everything queried so
            // far, so that the table grows during the race; the others fill
            // gaps in pages that already exist.
            const unsigned number = j % 2 == 0 ? 65u + unsigned(r * perRound + j)
                                               : 1000u * unsigned(1 << (r % 9)) + unsigned(r * perRound + j);
            roundChannels[std::size_t(r)].push_back(makeChannel(ordinal++, number, dir));
        }
    ASSERT_LT(ordinal, kMaxOrdinals);

    std::atomic<bool> racing{true};
    std::atomic<long> readerMismatches{0}, readerQueries{0};
    std::vector<std::thread> readerThreads;
    for (int k = 0; k < readers; ++k)
        readerThreads.emplace_back([&, k] {
            for (long n = 0; racing.load(std::memory_order_relaxed); ++n) {
                const std::size_t e = std::size_t(n + k) % early.size();
                const Seen now = query(early[e], int(n));
                const Seen& then = earlySeen[e];
                if (now.enabled != then.enabled || now.atLevel != then.atLevel || now.aboveLevel != then.aboveLevel ||
                    now.stream != then.stream)
                    readerMismatches.fetch_add(1);
                readerQueries.fetch_add(1, std::memory_order_relaxed);
            }
        });

    const LogStream* discard = nullptr;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<Channel>& channels = roundChannels[std::size_t(r)];
        std::vector<std::vector<Seen>> seen(threads, std::vector<Seen>(channels.size()));
        std::atomic<int> ready{0};
        std::vector<std::thread> racers;
        for (int t = 0; t < threads; ++t)
            racers.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < threads) {
                }
                // Half the threads start on the same channel, the others on
                // channels of their own.
                const std::size_t start = t % 2 == 0 ? 0 : std::size_t(t) * 5;
                for (std::size_t j = 0; j < channels.size(); ++j) {
                    const std::size_t i = (start + j) % channels.size();
                    seen[std::size_t(t)][i] = query(channels[i], t + int(j));
                }
            });
        for (std::thread& t : racers)
            t.join();

        for (std::size_t i = 0; i < channels.size(); ++i) {
            const Channel& c = channels[i];
            const Seen& first = seen[0][i];
            for (int t = 0; t < threads; ++t) {
                const Seen& s = seen[std::size_t(t)][i];
                EXPECT_EQ(s.enabled, c.enabled) << c.name << " thread " << t;
                EXPECT_EQ(s.atLevel, c.enabled) << c.name << " thread " << t;
                EXPECT_EQ(s.aboveLevel, false) << c.name << " thread " << t;
                EXPECT_EQ(s.stream, first.stream) << c.name << " thread " << t;
            }
            if (!c.enabled) {
                if (discard == nullptr) discard = first.stream;
                EXPECT_EQ(first.stream, discard) << c.name << ": disabled channels share the discard stream";
            }
            expectConfiguredOnce(c);
        }
        // Channels naming one destination got one stream; others, others.
        for (std::size_t i = 0; i < channels.size(); ++i)
            for (std::size_t k = 0; k < i; ++k) {
                if (channels[i].enabled && channels[k].enabled) {
                    EXPECT_EQ(seen[0][i].stream == seen[0][k].stream,
                              channels[i].destination == channels[k].destination)
                        << channels[i].name << " and " << channels[k].name;
                }
            }
    }
    racing.store(false);
    for (std::thread& t : readerThreads)
        t.join();
    EXPECT_EQ(readerMismatches.load(), 0);
    EXPECT_GT(readerQueries.load(), 0);
    for (const Channel& c : early)
        expectConfiguredOnce(c);
    if (!kCountsReads)
        GTEST_SKIP() << "answers checked; the variable reads are counted only where this executable's getenv "
                        "replaces the C library's for the library too (ELF)";
}
