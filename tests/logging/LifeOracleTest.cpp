// SPDX-License-Identifier: Apache-2.0
// The whole life of the logging in one seeded schedule, checked line by line.
//
// A round runs in a child process (the round's root) for a fixed time:
// writer threads on channels that share files and streams, buffered and in
// line mode, with and without prefixes, traced functions as well as "<<"
// lines; forked children that log and exit, children that log and abort(),
// the test program exec'ed again with the inherited environment and
// "_APPEND=1"; rotations by rename (followed through reopenFiles() or by the
// sink's own look once a second) and by copy-and-truncate; a small file
// system filled and freed; and timer signals whose handlers log. Every line
// names its process, thread, channel and number, and its text follows from
// them. Every process counts, in a file mapped by all of them, the lines
// whose calls returned. Afterwards each file, with its rotated copies, must
// hold every line written for it once, in order, whole, or count it in a
// loss note of its own, by cause. The only losses allowed uncounted are
// those of copy-and-truncate (one run per rotation and writer) and the
// unfinished line of a process that aborts.
//
//   TEV_ORACLE_SEED     the seeds, "1,2,3" by default, or "random"
//   TEV_ORACLE_SECONDS  the time for all of them, 6 by default; random seeds
//                       run rounds of up to 5 s until it is spent
//
// A failing round names its seed and the settings that repeat it.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern "C" char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define TEV_ORACLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEV_ORACLE_ASAN 1
#endif
#endif

// Forked children of the multi-threaded root do not have the root's other
// threads, whose heap blocks they still see: not leaks of theirs. The root
// and the exec'ed children are still checked.
#if defined(TEV_ORACLE_ASAN)
namespace {
std::atomic<bool> forkedFromThreads{false};
}
extern "C" int __lsan_is_turned_off() { return forkedFromThreads.load() ? 1 : 0; }
#endif
// The same threads would be reported as leaked by a child forked beside them.
// A child forked from threads is one the thread sanitizer stops recording
// locks in; a grandchild of the root, where it records them again, would
// have the library's notes about the locks it makes anew refused.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }
constexpr bool kGrandchildren = false;
#else
constexpr bool kGrandchildren = true;
#endif

using TEV::Logging::FunctionLogger;
using TEV::Logging::LoggingInserter;
using TEV::Logging::LogManager;
using TEV::Logging::LogStream;
using TEV::Logging::LogStreamLocker;

namespace {

// ---------------------------------------------------------------- numbers

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

class Random {
public:
    explicit Random(std::uint64_t seed) : state(mix(seed)) {}
    std::uint64_t next() { return mix(state += 0x632be59bd9b4e019ull); }
    unsigned below(unsigned n) { return n == 0 ? 0 : unsigned(next() % n); }
    unsigned between(unsigned low, unsigned high) { return low + below(high - low + 1); }
    bool percent(unsigned p) { return below(100) < p; }

private:
    std::uint64_t state;
};

// ---------------------------------------------------------------- the channels

enum Family : unsigned { kFamilyA, kFamilyB, kFamilyC, kFamilyD, kFamilyS, kFamilySB, kFamilySL, kFamilies };

// Thread slots of a process: writers, the root's burst writer and conductor,
// and the two kinds of signal handler, which write under their own names.
enum Slot : unsigned {
    kWriterSlot0,
    kWriterSlot1,
    kWriterSlot2,
    kWriterSlot3,
    kBurstSlot,
    kConductorSlot,
    kSinkHandlerSlot,
    kStreamHandlerSlot,
    kSlots
};

struct FamilyInfo {
    const char* base;
    bool small;     // on the small file system: losses there are counted in notes
    bool copyable;  // rotated by copy-and-truncate as well as by rename
    int handler;    // the handler slot whose text may be dropped (and counted) here
    bool renamable; // rotated by rename at any time (the small ones only when drained)
};

const FamilyInfo kFamily[kFamilies] = {
    {"a.log", false, true, -1, true},
    {"b.log", false, true, -1, true},
    {"c.log", false, true, -1, true},
    {"d.log", false, false, kSinkHandlerSlot, true},
    {"s.log", false, false, kStreamHandlerSlot, true},
    {"sb.log", true, false, -1, false},
    {"sl.log", true, false, -1, false},
};

constexpr unsigned kThread = LoggingInserter::ThreadId, kDate = LoggingInserter::DateTime;
constexpr int kNoLevel = INT_MIN;

struct ChannelInfo {
    const char* name;
    const char* path; // after the round's directory; null: no destination
    const char* prefix;
    const char* flush;
    int level;
    unsigned family;
    unsigned stream;
    unsigned items; // of the stream, which channels of one destination text share
};

// Two names of a.log (two streams, one sink), one text of b.log for two
// channels (one stream), three names of d.log (one of them a symbolic link),
// one of them the sink handler's; s.log for the burst writer and the handler
// that interrupts it; the small file system's two files; a disabled channel.
enum Channel : unsigned { kA1, kA2, kB1, kB2, kC, kD1, kD2, kH, kS, kSB, kSL, kOff, kChannels };
const ChannelInfo kChannel[kChannels] = {
    {"TEVO_A1", "/a.log", nullptr, nullptr, kNoLevel, kFamilyA, 0, 0},
    {"TEVO_A2", "/./a.log", "threadid", nullptr, 3, kFamilyA, 1, kThread},
    {"TEVO_B1", "/b.log", "datetime", "line", kNoLevel, kFamilyB, 2, kThread | kDate},
    {"TEVO_B2", "/b.log", "threadid", nullptr, kNoLevel, kFamilyB, 2, kThread | kDate},
    {"TEVO_C", "/c.log", "datetime;threadid", nullptr, 5, kFamilyC, 3, kThread | kDate},
    {"TEVO_D1", "/d.log", nullptr, "line", kNoLevel, kFamilyD, 4, 0},
    {"TEVO_D2", "/d-link.log", "threadid", "line", kNoLevel, kFamilyD, 5, kThread},
    {"TEVO_H", "//d.log", nullptr, "line", kNoLevel, kFamilyD, 6, 0},
    {"TEVO_S", "/s.log", "threadid", "line", kNoLevel, kFamilyS, 7, kThread},
    {"TEVO_SB", "/small/sb.log", nullptr, nullptr, kNoLevel, kFamilySB, 8, 0},
    {"TEVO_SL", "/small/sl.log", "threadid", "line", kNoLevel, kFamilySL, 9, kThread},
    {"TEVO_OFF", nullptr, nullptr, nullptr, kNoLevel, kFamilies, 10, 0},
};
constexpr unsigned kStreams = 11;
constexpr unsigned kChannelNumberBase = 700;

LogManager::LogIndex indexOf(unsigned c) { return LogManager::LogIndex{kChannelNumberBase + c, kChannel[c].name}; }

unsigned channelBit(unsigned c) { return 1u << c; }

// How often a writer picks each channel; 0 for those it never writes.
using Weights = std::array<unsigned, 12>;

// ---------------------------------------------------------------- what the processes share

constexpr unsigned kMaxProcesses = 1024;
constexpr unsigned kMaxEvents = 1024;

struct Lane {
    std::atomic<std::uint64_t> begun;   // lines whose call started
    std::atomic<std::uint64_t> written; // lines whose call returned
    std::atomic<std::uint64_t> bytes;   // their length in the file, prefix included
};

struct ThreadName {
    std::atomic<unsigned> length;
    char text[20];
};

enum EventKind : unsigned { kNoEvent, kRenamed, kCopied };

// A rotation: the file the family's path named before it, in the chain of
// the family's files. For a rename followed by reopenFiles(), the lines each
// of the root's lanes had begun when it returned: every later one must be in
// a later file.
struct Event {
    std::atomic<unsigned> family;
    std::atomic<unsigned> kind;
    std::atomic<unsigned> moved; // a small file's rotation, moved off the small file system
    std::atomic<unsigned> hasCut;
    std::atomic<std::uint64_t> cut[kSlots][kChannels];
};

// A forked process's parent, and the lines each of the parent's lanes had
// finished just before the fork: the fork writes them out first, so they
// come before anything of the child's in every file.
struct Birth {
    std::atomic<unsigned> known;
    std::atomic<unsigned> parent;
    std::atomic<std::uint64_t> written[kSlots][kChannels];
};

struct Shared {
    std::atomic<unsigned> nextProcess;
    std::atomic<unsigned> events;
    std::atomic<unsigned> forked, execed, crashed, fills, fullChildren, reopens, renames, copies;
    ThreadName names[kMaxProcesses][kSlots];
    Event event[kMaxEvents];
    Lane lanes[kMaxProcesses][kSlots][kChannels];
    Birth births[kMaxProcesses];
};

// Just before a fork: what the parent's lanes have finished.
void recordBirth(Shared& shared, unsigned parent, unsigned child) {
    Birth& birth = shared.births[child];
    for (unsigned t = 0; t < kSlots; ++t)
        for (unsigned c = 0; c < kChannels; ++c)
            birth.written[t][c].store(shared.lanes[parent][t][c].written.load());
    birth.parent.store(parent);
    birth.known.store(1);
}

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "counters shared between processes");

Shared* mapShared(const std::string& path, bool create) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) return nullptr;
    if (create && ftruncate(fd, off_t(sizeof(Shared))) != 0) {
        close(fd);
        return nullptr;
    }
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return memory == MAP_FAILED ? nullptr : static_cast<Shared*>(memory);
}

// ---------------------------------------------------------------- line texts

// Neither '<', '>', '!' nor ':', which mark identities.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 ,.-_=+";

std::uint64_t lineHash(unsigned p, unsigned t, unsigned c, std::uint64_t s) {
    return mix(mix(mix(std::uint64_t(p) * 64 + t) ^ c) ^ s);
}

// Mostly short, some long, a few of several pages: every length below a
// stream's buffer.
std::size_t fillerLength(std::uint64_t h) {
    const unsigned r = unsigned(h % 1000);
    const std::uint64_t g = h >> 12;
    if (r < 5) return std::size_t(4000 + g % 26000);
    if (r < 50) return std::size_t(400 + g % 3600);
    if (r < 250) return std::size_t(80 + g % 320);
    return std::size_t(g % 80);
}

template <class Out>
void appendFiller(Out& out, std::uint64_t h, std::size_t n) {
    std::uint64_t x = h | 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        out.push_back(kAlphabet[(x >> 33) % (sizeof kAlphabet - 1)]);
    }
}

// "<p.t.c.s:d:k>" and the filler; k is L for a line, E and X for a trace's
// entry and exit, d the writer's trace depth on the stream.
std::string identity(unsigned p, unsigned t, unsigned c, std::uint64_t s, unsigned d, char k) {
    std::string text = "<" + std::to_string(p) + "." + std::to_string(t) + "." + std::to_string(c) + "." +
                       std::to_string(s) + ":" + std::to_string(d) + ":" + k + ">";
    const std::uint64_t h = lineHash(p, t, c, s);
    appendFiller(text, h, fillerLength(h));
    return text;
}

std::string traceFunction(unsigned p, unsigned t, unsigned c, std::uint64_t s) {
    char text[24];
    std::snprintf(text, sizeof text, "f%08llx", static_cast<unsigned long long>(lineHash(p, t, c, s) >> 32));
    return text;
}

// The text of a line after its prefix and indentation.
std::string lineContent(unsigned p, unsigned t, unsigned c, std::uint64_t s, unsigned d, char k) {
    if (k == 'L') return identity(p, t, c, s, d, k);
    return std::string(k == 'E' ? "Enter " : "Exit  ") + identity(p, t, c, s, d, k) +
           "::" + traceFunction(p, t, c, s);
}

// A handler's text, "!p.t.c.s!" and a short filler, made without the heap.
struct HandlerText {
    char text[96];
    std::size_t length = 0;
    void push_back(char ch) { text[length++] = ch; }
    void number(std::uint64_t value) {
        char digits[24];
        std::size_t n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            push_back(digits[--n]);
    }
};

void makeHandlerText(HandlerText& out, unsigned p, unsigned t, unsigned c, std::uint64_t s) {
    out.length = 0;
    out.push_back('!');
    out.number(p);
    out.push_back('.');
    out.number(t);
    out.push_back('.');
    out.number(c);
    out.push_back('.');
    out.number(s);
    out.push_back('!');
    const std::uint64_t h = lineHash(p, t, c, s);
    appendFiller(out, h, std::size_t(h % 40));
    out.text[out.length] = '\0';
}

std::string handlerText(unsigned p, unsigned t, unsigned c, std::uint64_t s) {
    HandlerText text;
    makeHandlerText(text, p, t, c, s);
    return std::string(text.text, text.length);
}

std::size_t prefixLength(unsigned items, std::size_t threadTextLength) {
    return ((items & kThread) != 0 ? threadTextLength + 1 : 0) + ((items & kDate) != 0 ? 20 : 0);
}

// ---------------------------------------------------------------- gates

// A gate that writers pass through without waiting, and that the conductor
// closes for a while: then it waits until no writer is inside, and writers
// that come are refused. Under RLIMIT_FSIZE the full file system is a
// child's own limit, and that child must be the only writer of the small
// files while it lasts: a cut line it cannot take back would be followed by
// another writer's text. Under AddressSanitizer the writers stand aside for
// each fork: its allocator is not made ready for one, and a child forked
// while another thread allocates waits for that thread for ever.
class Gate {
public:
    class Pass {
    public:
        explicit Pass(Gate* gate) : gate_(gate) {
            if (gate_ == nullptr) return;
            gate_->users.fetch_add(1);
            if (gate_->closed.load()) {
                gate_->users.fetch_sub(1);
                gate_ = nullptr;
                refused = true;
            }
        }
        ~Pass() {
            if (gate_ != nullptr) gate_->users.fetch_sub(1);
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        bool refused = false;

    private:
        Gate* gate_;
    };
    void close() {
        closed.store(true);
        while (users.load() != 0)
            std::this_thread::yield();
    }
    void open() { closed.store(false); }

private:
    std::atomic<int> users{0};
    std::atomic<bool> closed{false};
};

// ---------------------------------------------------------------- writers

void blockTimerSignals(int how, int which);

// Writes lines of one lane per channel, numbered from 0, and counts each in
// the shared file once its call has returned.
class Writer {
public:
    Writer(Shared& shared, unsigned process, unsigned slot, std::uint64_t seed, const Weights& weights,
           unsigned owned, Gate* gate = nullptr)
        : shared_(shared),
          process_(process),
          slot_(slot),
          weights_(weights),
          owned_(owned),
          gate_(gate),
          random_(seed ^ (std::uint64_t(process) << 32) ^ slot) {
        threadText_ = logtest::currentThreadText();
        ThreadName& name = shared_.names[process_][slot_];
        std::memcpy(name.text, threadText_.data(), std::min(threadText_.size(), sizeof name.text));
        name.length.store(unsigned(std::min(threadText_.size(), sizeof name.text)));
    }

    // The signal is let through only while this writer holds the lock of one
    // of these channels' streams: a handler that waits for a logging lock
    // must not have interrupted the thread in the middle of something a fork
    // waits for (the allocator's lock, say), and while a stream's lock is
    // held no fork can be holding every logging lock.
    void openSignalWindow(int signal, unsigned channels) {
        windowSignal_ = signal;
        windowChannels_ = channels;
    }

    Random& random() { return random_; }
    const std::string& threadText() const { return threadText_; }
    std::uint64_t lines() const { return lines_; }
    const std::string& error() const { return error_; }

    // The identity the handler on this thread names its lines with.
    void nameHandler(unsigned slot) {
        ThreadName& name = shared_.names[process_][slot];
        std::memcpy(name.text, threadText_.data(), std::min(threadText_.size(), sizeof name.text));
        name.length.store(unsigned(std::min(threadText_.size(), sizeof name.text)));
    }

    unsigned pick() {
        unsigned total = 0;
        for (unsigned c = 0; c < kChannels; ++c)
            total += weights_[c];
        unsigned r = random_.below(total);
        unsigned c = 0;
        while (r >= weights_[c]) {
            r -= weights_[c];
            ++c;
        }
        return c;
    }

    // One operation on c, of a kind drawn here.
    void operate(unsigned c, int room) {
        const unsigned r = random_.below(100);
        if (r < 55 || room <= 0)
            line(c);
        else if (r < 72)
            trace(c, room, false);
        else if (r < 88)
            burst(c);
        else if ((owned_ & channelBit(c)) != 0)
            split(c);
        else
            line(c);
    }

    // One line, through the calling order, in one piece or in several.
    void line(unsigned c) {
        const Gate::Pass pass(smallGate(c));
        if (pass.refused || !admitted(c)) return;
        const unsigned d = depth_[kChannel[c].stream];
        const std::uint64_t s = next_[c];
        const std::string text = lineContent(process_, slot_, c, s, d, 'L');
        begin(c, s);
        {
            LogStream& stream = LogManager::instance().getLogStream(indexOf(c));
            LogStreamLocker lock(&stream);
            const Window window(*this, c);
            writeInParts(stream.ostr(), text);
        }
        finish(c, s, text.size(), d);
    }

    // A traced function: its entry, what it writes inside, its exit. The
    // logger keeps pointers to its texts, which are rewritten for the exit
    // line's own number before it writes that line.
    void trace(unsigned c, int room, bool sameStream) {
        const Gate::Pass pass(smallGate(c));
        if (pass.refused) return;
        const bool levelled = kChannel[c].level != kNoLevel;
        const int level = levelled ? kChannel[c].level - 3 + int(random_.below(7)) : 0;
        const bool on = levelled ? level <= kChannel[c].level : true;
        if (on && !admitted(c)) return;
        const unsigned st = kChannel[c].stream;
        unsigned d = depth_[st];
        std::uint64_t s = next_[c];
        std::vector<char> className(32 * 1024), functionName(32);
        compose(className, functionName, c, s, d, 'E');
        if (on) begin(c, s);
        std::optional<FunctionLogger> logger;
        if (levelled)
            logger.emplace(className.data(), functionName.data(), level, indexOf(c));
        else
            logger.emplace(className.data(), functionName.data(), indexOf(c));
        if (on) {
            finish(c, s, traceLength(c, s, d, 'E'), d);
            ++depth_[st];
        }
        const unsigned inside = random_.below(4);
        for (unsigned i = 0; i < inside; ++i) {
            if (sameStream)
                nested(c, room - 1);
            else
                operate(pick(), room - 1);
        }
        if (on) {
            d = --depth_[st];
            s = next_[c];
            compose(className, functionName, c, s, d, 'X');
            begin(c, s);
        }
        logger.reset();
        if (on) finish(c, s, traceLength(c, s, d, 'X'), d);
    }

    // Several lines under one hold of the stream's lock, each taking it again.
    void burst(unsigned c) {
        const Gate::Pass pass(smallGate(c));
        if (pass.refused) return;
        if (!LogManager::instance().isEnabled(indexOf(c))) {
            line(c);
            return;
        }
        LogStream& stream = LogManager::instance().getLogStream(indexOf(c));
        LogStreamLocker lock(&stream);
        const Window window(*this, c);
        const unsigned count = random_.between(2, 12);
        for (unsigned i = 0; i < count; ++i)
            nested(c, 1);
    }

    // Under a held lock only the same stream may be written: another stream's
    // lock taken here could wait on a thread that waits on this one.
    void nested(unsigned c, int room) {
        unsigned target = c;
        if (c == kB1 || c == kB2) target = random_.percent(50) ? kB1 : kB2;
        if (room > 0 && random_.percent(25))
            trace(target, room, true);
        else
            line(target);
    }

    // A line written in two or three holds of the lock, with pauses: a fork
    // or a reopening may come in between. Only for a stream no other thread
    // of the process writes.
    void split(unsigned c) {
        const Gate::Pass pass(smallGate(c));
        if (pass.refused || !admitted(c)) return;
        const unsigned d = depth_[kChannel[c].stream];
        const std::uint64_t s = next_[c];
        const std::string text = lineContent(process_, slot_, c, s, d, 'L');
        begin(c, s);
        std::size_t done = 0;
        const unsigned pieces = random_.between(2, 3);
        for (unsigned i = 0; i < pieces; ++i) {
            const bool last = i + 1 == pieces;
            const std::size_t end = last ? text.size() : done + random_.below(unsigned(text.size() - done) + 1);
            {
                LogStream& stream = LogManager::instance().getLogStream(indexOf(c));
                LogStreamLocker lock(&stream);
                stream.ostr() << text.substr(done, end - done);
                if (last) stream.ostr() << '\n';
            }
            done = end;
            if (!last) std::this_thread::sleep_for(std::chrono::microseconds(random_.below(300)));
        }
        finish(c, s, text.size(), d);
    }

    // The line being written when the process ends: never counted.
    void unfinished(unsigned c) {
        const std::string text = lineContent(process_, slot_, c, next_[c], depth_[kChannel[c].stream], 'L');
        LogStream& stream = LogManager::instance().getLogStream(indexOf(c));
        LogStreamLocker lock(&stream);
        stream.ostr() << text.substr(0, text.size() / 2 + 1);
    }

private:
    Gate* smallGate(unsigned c) const {
        const unsigned f = kChannel[c].family;
        return f < kFamilies && kFamily[f].small ? gate_ : nullptr;
    }

    class Window {
    public:
        Window(Writer& writer, unsigned c)
            : writer_(writer), open_(writer.windowSignal_ != 0 && (writer.windowChannels_ & channelBit(c)) != 0) {
            if (open_ && writer_.windowDepth_++ == 0) blockTimerSignals(SIG_UNBLOCK, writer_.windowSignal_);
        }
        ~Window() {
            if (open_ && --writer_.windowDepth_ == 0) blockTimerSignals(SIG_BLOCK, writer_.windowSignal_);
        }
        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;

    private:
        Writer& writer_;
        const bool open_;
    };

    // Whether the channel takes the line, checked against its settings; a
    // disabled channel's line goes to the stream that drops everything.
    bool admitted(unsigned c) {
        LogManager& manager = LogManager::instance();
        if (kChannel[c].path == nullptr) {
            if (manager.isEnabled(indexOf(c))) fail("a channel without a destination is enabled", c);
            // A host that writes without asking holds that stream's lock
            // like any other, now and then for a while.
            LogStream& stream = manager.getLogStream(indexOf(c));
            LogStreamLocker lock(&stream);
            stream.ostr() << lineContent(process_, slot_, c, 0, 0, 'L');
            if (random_.percent(30)) std::this_thread::sleep_for(std::chrono::microseconds(random_.between(20, 300)));
            stream.ostr() << '\n';
            return false;
        }
        if (kChannel[c].level != kNoLevel) {
            const int level = kChannel[c].level - 3 + int(random_.below(7));
            const bool on = manager.isEnabled(level, indexOf(c));
            if (on != (level <= kChannel[c].level)) fail("the level test disagrees with the channel's level", c);
            return on;
        }
        if (random_.percent(2) && manager.isEnabled(int(random_.below(10)), indexOf(c)))
            fail("a channel without a level lets a level through", c);
        if (!manager.isEnabled(indexOf(c))) fail("a channel with a destination is disabled", c);
        return true;
    }

    void begin(unsigned c, std::uint64_t s) { shared_.lanes[process_][slot_][c].begun.store(s + 1); }

    void finish(unsigned c, std::uint64_t s, std::size_t contentLength, unsigned d) {
        Lane& lane = shared_.lanes[process_][slot_][c];
        const std::size_t length = prefixLength(kChannel[c].items, threadText_.size()) + 2 * d + 1 + contentLength +
                                   1;
        lane.bytes.store(lane.bytes.load() + length);
        lane.written.store(s + 1);
        next_[c] = s + 1;
        ++lines_;
    }

    std::size_t traceLength(unsigned c, std::uint64_t s, unsigned d, char k) const {
        return lineContent(process_, slot_, c, s, d, k).size();
    }

    void compose(std::vector<char>& className, std::vector<char>& functionName, unsigned c, std::uint64_t s,
                 unsigned d, char k) const {
        const std::string id = identity(process_, slot_, c, s, d, k), function = traceFunction(process_, slot_, c, s);
        std::memcpy(className.data(), id.c_str(), id.size() + 1);
        std::memcpy(functionName.data(), function.c_str(), function.size() + 1);
    }

    void writeInParts(std::ostream& out, const std::string& text) {
        switch (random_.below(5)) {
        case 0: out << text; break;
        case 1: out << text.c_str(); break;
        case 2: out.write(text.data(), std::streamsize(text.size())); break;
        default: {
            std::size_t done = 0;
            while (done < text.size()) {
                const std::size_t n = std::min(text.size() - done, std::size_t(random_.between(1, 40)));
                if (n == 1)
                    out.put(text[done]);
                else
                    out << text.substr(done, n);
                done += n;
            }
        }
        }
        switch (random_.below(3)) {
        case 0: out << '\n'; break;
        case 1: out << "\n"; break;
        default: out << std::endl; break;
        }
    }

    void fail(const char* what, unsigned c) {
        if (error_.empty()) error_ = std::string(what) + ": " + kChannel[c].name;
    }

    Shared& shared_;
    const unsigned process_, slot_;
    const Weights weights_;
    const unsigned owned_;
    Gate* gate_;
    Random random_;
    std::string threadText_;
    std::string error_;
    std::uint64_t next_[kChannels] = {};
    unsigned depth_[kStreams] = {};
    std::uint64_t lines_ = 0;
    int windowSignal_ = 0;
    unsigned windowChannels_ = 0;
    unsigned windowDepth_ = 0;
};

constexpr unsigned kEveryChannel = (1u << kChannels) - 1;

// On a tmpfs only the root writes the small files: a child that finds the
// file system full at its exit has no later write to report the loss in.
Weights withoutSmall(Weights weights, bool tmpfs) {
    if (tmpfs) weights[kSB] = weights[kSL] = 0;
    return weights;
}

Weights without(Weights weights, unsigned c) {
    weights[c] = 0;
    return weights;
}

// ---------------------------------------------------------------- signal handlers

// A timer signal for one thread; its handler writes a line through the
// calling order. The sink handler interrupts a writer of d.log and writes to
// another name of it (another stream, the same sink), so that it is dropped
// when it comes in the middle of that sink's write. The stream handler
// interrupts the burst writer only while it holds s.log's lock, and writes to
// that same stream: between two of its characters, or dropped.
const int kSinkSignal = SIGRTMIN + 2;
const int kStreamSignal = SIGRTMIN + 3;

struct HandlerState {
    Shared* shared = nullptr;
    unsigned slot = 0;
    unsigned channel = 0;
    std::uint64_t next = 0;
    std::atomic<bool> on{false};
};
HandlerState sinkHandler, streamHandler;

void onTimer(int signal) {
    const int savedErrno = errno;
    HandlerState& h = signal == kSinkSignal ? sinkHandler : streamHandler;
    if (h.on.load(std::memory_order_relaxed)) {
        HandlerText text;
        makeHandlerText(text, 0, h.slot, h.channel, h.next);
        Lane& lane = h.shared->lanes[0][h.slot][h.channel];
        lane.begun.store(h.next + 1);
        const LogManager::LogIndex index = indexOf(h.channel);
        if (LogManager::instance().isEnabled(index)) {
            LogStream& stream = LogManager::instance().getLogStream(index);
            LogStreamLocker lock(&stream);
            stream.ostr() << text.text << '\n';
        }
        lane.written.store(++h.next);
    }
    errno = savedErrno;
}

void blockTimerSignals(int how, int which) {
    sigset_t set;
    sigemptyset(&set);
    if (which == 0 || which == kSinkSignal) sigaddset(&set, kSinkSignal);
    if (which == 0 || which == kStreamSignal) sigaddset(&set, kStreamSignal);
    pthread_sigmask(how, &set, nullptr);
}

// A timer that signals one thread every period.
timer_t startTimer(int signal, pid_t thread, long periodMicroseconds) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = thread;
    timer_t timer{};
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return timer_t{};
    itimerspec period{};
    period.it_interval.tv_nsec = periodMicroseconds * 1000;
    period.it_value.tv_nsec = periodMicroseconds * 1000;
    timer_settime(timer, 0, &period, nullptr);
    return timer;
}

pid_t currentTid() { return pid_t(syscall(SYS_gettid)); }

// ---------------------------------------------------------------- the round's settings

constexpr const char* kExecVariable = "TEV_ORACLE_EXEC";

struct RoundSettings {
    std::string dir;
    std::vector<std::string> self; // this program, for exec: through the emulator it runs under, if any
    bool tmpfs = false;
    std::uint64_t seed = 1;
    double seconds = 2;
};

std::string familyPath(const std::string& dir, unsigned f) {
    return dir + (kFamily[f].small ? "/small/" : "/") + kFamily[f].base;
}

std::string eventPath(const std::string& dir, unsigned f, unsigned n, bool moved) {
    const std::string where = kFamily[f].small ? (moved ? "/drained/" : "/small/") : "/";
    return dir + where + kFamily[f].base + "." + std::to_string(n);
}

void setChannels(const std::string& dir) {
    for (unsigned c = 0; c < kChannels; ++c) {
        const ChannelInfo& info = kChannel[c];
        const std::string path = info.path != nullptr ? dir + info.path : std::string();
        const std::string level = info.level != kNoLevel ? std::to_string(info.level) : std::string();
        logtest::channel(0, info.name,
                         {info.path != nullptr ? path.c_str() : nullptr,
                          info.level != kNoLevel ? level.c_str() : nullptr, info.prefix, info.flush, nullptr});
    }
}

// Every channel configured at once, so that the streams' prefix items are
// the union of their channels' from the first line on.
void configureChannels() {
    for (unsigned c = 0; c < kChannels; ++c)
        (void)LogManager::instance().isEnabled(indexOf(c));
}

int waitFor(pid_t pid) {
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == pid ? status : -1;
}

std::string describeStatus(int status) {
    if (status == -1) return "lost";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// ---------------------------------------------------------------- children

const Weights kChildWeights = {10, 8, 8, 8, 10, 10, 8, 0, 0, 6, 6, 1};
const Weights kLineModeWeights = {0, 0, 10, 10, 0, 10, 10, 0, 0, 0, 8, 0};
const Weights kSmallWeights = {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 0};

// Writes count operations; 0 when all went as expected.
int writeOperations(Writer& writer, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        writer.operate(writer.pick(), 2);
    if (!writer.error().empty()) {
        std::fprintf(stderr, "life oracle: %s\n", writer.error().c_str());
        return 2;
    }
    return 0;
}

// A child forked from the root (or from such a child): logs, maybe forks a
// grandchild of its own, and exits through exit(), which writes its files
// out.
[[noreturn]] void forkedChild(Shared& shared, unsigned tag, std::uint64_t seed, bool tmpfs, bool mayFork) {
#if defined(TEV_ORACLE_ASAN)
    forkedFromThreads.store(true);
#endif
    alarm(60);
    int status = 0;
    {
        Writer writer(shared, tag, 0, seed, withoutSmall(kChildWeights, tmpfs), kEveryChannel);
        status = writeOperations(writer, writer.random().between(20, 600));
        if (writer.random().percent(20)) LogManager::instance().reopenFiles();
        if (kGrandchildren && mayFork && writer.random().percent(15)) {
            const unsigned grandchild = shared.nextProcess.fetch_add(1);
            if (grandchild < kMaxProcesses) {
                std::fflush(nullptr);
                recordBirth(shared, tag, grandchild);
                const pid_t pid = fork();
                if (pid == 0) forkedChild(shared, grandchild, seed + 1, tmpfs, false);
                shared.forked.fetch_add(1);
                const int ended = waitFor(pid);
                if (!WIFEXITED(ended) || WEXITSTATUS(ended) != 0) {
                    std::fprintf(stderr, "life oracle: grandchild %u: %s\n", grandchild,
                                 describeStatus(ended).c_str());
                    status = 2;
                }
            }
        }
        if (status == 0) status = writeOperations(writer, writer.random().between(0, 100));
    }
    std::exit(status);
}

// A child in line mode that aborts in the middle of a line: every complete
// line must be in the files, the unfinished one nowhere.
[[noreturn]] void crashingChild(Shared& shared, unsigned tag, std::uint64_t seed, bool tmpfs) {
#if defined(TEV_ORACLE_ASAN)
    forkedFromThreads.store(true);
#endif
    alarm(60);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    Writer writer(shared, tag, 0, seed, withoutSmall(kLineModeWeights, tmpfs), kEveryChannel);
    if (writeOperations(writer, writer.random().between(10, 400)) != 0) _exit(2);
    writer.unfinished(writer.pick());
    std::abort();
}

// Under RLIMIT_FSIZE: the child's own limit just above the small files'
// sizes, lines that no longer fit, the limit lifted, lines that do.
[[noreturn]] void fullChild(Shared& shared, const std::string& dir, unsigned tag, std::uint64_t seed) {
#if defined(TEV_ORACLE_ASAN)
    forkedFromThreads.store(true);
#endif
    alarm(60);
    int status = 0;
    {
        Writer writer(shared, tag, 0, seed, kSmallWeights, kEveryChannel);
        struct stat sb {
        }, sl{};
        const off_t sizeB = stat(familyPath(dir, kFamilySB).c_str(), &sb) == 0 ? sb.st_size : 0;
        const off_t sizeL = stat(familyPath(dir, kFamilySL).c_str(), &sl) == 0 ? sl.st_size : 0;
        rlimit original{};
        getrlimit(RLIMIT_FSIZE, &original);
        rlimit small = original;
        small.rlim_cur = rlim_t(std::min(sizeB, sizeL) + off_t(writer.random().below(16 * 1024)));
        setrlimit(RLIMIT_FSIZE, &small);
        status = writeOperations(writer, writer.random().between(800, 2500));
        setrlimit(RLIMIT_FSIZE, &original);
        if (status == 0) status = writeOperations(writer, writer.random().between(20, 300));
    }
    std::exit(status);
}

// The test program run again: its own registry, configured from the
// inherited environment with every channel appending.
int execChild() {
    alarm(60);
    const char* dir = std::getenv("TEV_ORACLE_DIR");
    const char* tagText = std::getenv("TEV_ORACLE_TAG");
    const char* seedText = std::getenv("TEV_ORACLE_SEED_OF_CHILD");
    const char* smallText = std::getenv("TEV_ORACLE_TMPFS");
    if (dir == nullptr || tagText == nullptr || seedText == nullptr || smallText == nullptr) return 2;
    const bool tmpfs = std::strcmp(smallText, "1") == 0;
    Shared* shared = mapShared(std::string(dir) + "/counters.bin", false);
    if (shared == nullptr) return 2;
    const unsigned tag = unsigned(std::strtoul(tagText, nullptr, 10));
    const std::uint64_t seed = std::strtoull(seedText, nullptr, 10);
    configureChannels();
    std::atomic<int> status{0};
    auto body = [&](unsigned slot) {
        // The first thread alone writes c.log, so that it may write a line in pieces.
        const Weights weights = withoutSmall(slot == 0 ? kChildWeights : without(kChildWeights, kC), tmpfs);
        Writer writer(*shared, tag, slot, seed, weights, slot == 0 ? channelBit(kC) : 0);
        if (writeOperations(writer, writer.random().between(20, 800)) != 0) status = 2;
    };
    std::thread second(body, 1u);
    body(0);
    second.join();
    munmap(shared, sizeof(Shared));
    return status.load();
}

// ---------------------------------------------------------------- the root

class Root {
public:
    explicit Root(const RoundSettings& settings, Shared& shared)
        : settings_(settings), shared_(shared), random_(settings.seed) {}

    // The whole round; the exit status of the root.
    int run();

private:
    enum class Kind { Forked, Execed, Crashing, Full };
    struct Child {
        pid_t pid;
        Kind kind;
        unsigned tag;
    };
    enum Element { kFork, kExec, kCrash, kRename, kCopy, kFill, kReopen, kPause, kDrain, kElements };

    void writerThread(unsigned slot, const Weights& weights, unsigned owned);
    void burstThread();
    void step(Element element);
    unsigned newTag() {
        const unsigned tag = shared_.nextProcess.fetch_add(1);
        return tag < kMaxProcesses ? tag : 0;
    }
    pid_t forkChild(unsigned tag);
    void spawnForked();
    void spawnExeced();
    void spawnCrashing();
    void rename(unsigned f);
    void copyAndTruncate(unsigned f);
    void fill();
    void drain();
    void reap(bool wait);
    void checkEnded(const Child& child, int status);
    void cut(unsigned n);
    bool smallIsHalfFull() const;
    void problem(const std::string& text) {
        std::fprintf(stderr, "life oracle (root): %s\n", text.c_str());
        failed_ = true;
    }

    const RoundSettings& settings_;
    Shared& shared_;
    Random random_;
    Gate gate_;     // the small files, under RLIMIT_FSIZE
    Gate forkGate_; // every writer, under AddressSanitizer
    std::vector<Child> children_;
    std::atomic<bool> stop_{false};
    std::atomic<pid_t> sinkThread_{0}, burstThreadId_{0};
    std::atomic<bool> failed_{false};
    std::vector<std::string> environment_;
};

// The root's writers: the first mostly on d.log, where its handler
// interrupts it; the second alone on c.log, where it writes lines in pieces.
const Weights kSinkWriterWeights = {10, 0, 8, 8, 0, 40, 15, 0, 0, 3, 3, 2};
const Weights kSplitWriterWeights = {10, 15, 10, 10, 35, 0, 0, 0, 0, 3, 3, 2};
const Weights kPlainWriterWeights = {10, 10, 10, 10, 0, 10, 10, 0, 0, 3, 3, 3};

void Root::writerThread(unsigned slot, const Weights& weights, unsigned owned) {
    Writer writer(shared_, 0, slot, settings_.seed, weights, owned, settings_.tmpfs ? nullptr : &gate_);
    if (slot == kWriterSlot0) {
        writer.nameHandler(kSinkHandlerSlot);
        writer.openSignalWindow(kSinkSignal, channelBit(kD1) | channelBit(kD2));
        sinkThread_.store(currentTid());
    }
    while (!stop_.load() && writer.lines() < 400000) {
        {
            const Gate::Pass pass(&forkGate_);
            if (!pass.refused) writer.operate(writer.pick(), 2);
        }
        if (writer.random().percent(50))
            std::this_thread::sleep_for(std::chrono::microseconds(writer.random().between(20, 300)));
    }
    if (!writer.error().empty()) problem(writer.error());
}

// Bursts on s.log with the stream handler's signal let through only while
// the burst holds the stream's lock.
void Root::burstThread() {
    const Weights weights = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    Writer writer(shared_, 0, kBurstSlot, settings_.seed, weights, 0);
    writer.nameHandler(kStreamHandlerSlot);
    burstThreadId_.store(currentTid());
    while (!stop_.load() && writer.lines() < 400000) {
        {
            const Gate::Pass pass(&forkGate_);
            if (pass.refused) continue;
            LogStream& stream = LogManager::instance().getLogStream(indexOf(kS));
            LogStreamLocker lock(&stream);
            blockTimerSignals(SIG_UNBLOCK, kStreamSignal);
            const unsigned count = writer.random().between(1, 30);
            for (unsigned i = 0; i < count; ++i)
                writer.nested(kS, 2);
            blockTimerSignals(SIG_BLOCK, kStreamSignal);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(writer.random().between(20, 400)));
    }
    if (!writer.error().empty()) problem(writer.error());
}

void Root::checkEnded(const Child& child, int status) {
    const bool expected = child.kind == Kind::Crashing ? WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT
                                                       : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!expected) {
        static const char* const names[] = {"forked", "exec'ed", "crashing", "full"};
        problem(std::string(names[int(child.kind)]) + " child " + std::to_string(child.tag) + ": " +
                describeStatus(status));
    }
}

void Root::reap(bool wait) {
    for (std::size_t i = 0; i < children_.size();) {
        int status = 0;
        pid_t ended;
        do
            ended = waitpid(children_[i].pid, &status, wait ? 0 : WNOHANG);
        while (ended < 0 && errno == EINTR);
        if (ended == 0) {
            ++i;
            continue;
        }
        checkEnded(children_[i], ended == children_[i].pid ? status : -1);
        children_.erase(children_.begin() + std::ptrdiff_t(i));
    }
}

// A fork of the root for a child that logs itself.
pid_t Root::forkChild(unsigned tag) {
    std::fflush(nullptr);
#if defined(TEV_ORACLE_ASAN)
    forkGate_.close();
#endif
    recordBirth(shared_, 0, tag);
    const pid_t pid = fork();
#if defined(TEV_ORACLE_ASAN)
    if (pid != 0) forkGate_.open();
#endif
    return pid;
}

void Root::spawnForked() {
    const unsigned tag = newTag();
    if (tag == 0) return;
    const std::uint64_t seed = random_.next();
    const pid_t pid = forkChild(tag);
    if (pid == 0) forkedChild(shared_, tag, seed, settings_.tmpfs, true);
    if (pid < 0) return problem("fork failed");
    shared_.forked.fetch_add(1);
    children_.push_back({pid, Kind::Forked, tag});
}

void Root::spawnCrashing() {
    const unsigned tag = newTag();
    if (tag == 0) return;
    const std::uint64_t seed = random_.next();
    const pid_t pid = forkChild(tag);
    if (pid == 0) crashingChild(shared_, tag, seed, settings_.tmpfs);
    if (pid < 0) return problem("fork failed");
    shared_.crashed.fetch_add(1);
    children_.push_back({pid, Kind::Crashing, tag});
}

void Root::spawnExeced() {
    const unsigned tag = newTag();
    if (tag == 0) return;
    // Everything the child needs is made before the fork: the child of a
    // process with threads only calls execve.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        variables.emplace_back(*entry);
    for (unsigned c = 0; c < kChannels; ++c)
        variables.push_back(std::string(kChannel[c].name) + "_APPEND=1");
    variables.push_back(std::string(kExecVariable) + "=1");
    variables.push_back("TEV_ORACLE_DIR=" + settings_.dir);
    variables.push_back("TEV_ORACLE_TAG=" + std::to_string(tag));
    variables.push_back("TEV_ORACLE_SEED_OF_CHILD=" + std::to_string(random_.next()));
    variables.push_back(std::string("TEV_ORACLE_TMPFS=") + (settings_.tmpfs ? "1" : "0"));
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);
    std::vector<std::string> words = settings_.self;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    recordBirth(shared_, 0, tag);
    const pid_t pid = fork();
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) return problem("fork failed");
    shared_.execed.fetch_add(1);
    children_.push_back({pid, Kind::Execed, tag});
}

// The lines each of the root's lanes had begun by now.
void Root::cut(unsigned n) {
    Event& event = shared_.event[n];
    for (unsigned s = 0; s < kSlots; ++s)
        for (unsigned c = 0; c < kChannels; ++c)
            event.cut[s][c].store(shared_.lanes[0][s][c].begun.load());
    event.hasCut.store(1);
}

void Root::rename(unsigned f) {
    const unsigned n = shared_.events.fetch_add(1);
    if (n >= kMaxEvents) return;
    Event& event = shared_.event[n];
    event.family.store(f);
    if (::rename(familyPath(settings_.dir, f).c_str(), eventPath(settings_.dir, f, n, false).c_str()) != 0) return;
    event.kind.store(kRenamed);
    shared_.renames.fetch_add(1);
    // Either the host asks, or the sinks notice within a second by themselves.
    if (random_.percent(50)) {
        LogManager::instance().reopenFiles();
        shared_.reopens.fetch_add(1);
        cut(n);
    }
}

// As a rotation tool does it: copy the file, then empty it. What is written
// between the two is lost; the copy keeps whole lines only.
void Root::copyAndTruncate(unsigned f) {
    const std::string path = familyPath(settings_.dir, f);
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    std::string text;
    char block[1 << 16];
    for (;;) {
        const ssize_t n = read(in, block, sizeof block);
        if (n <= 0) break;
        text.append(block, std::size_t(n));
    }
    close(in);
    const std::size_t end = text.rfind('\n');
    text.resize(end == std::string::npos ? 0 : end + 1);
    const unsigned n = shared_.events.fetch_add(1);
    if (n >= kMaxEvents) return;
    Event& event = shared_.event[n];
    event.family.store(f);
    const int out = open(eventPath(settings_.dir, f, n, false).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                         0600);
    if (out < 0) return problem("cannot write a copy");
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = write(out, text.data() + done, text.size() - done);
        if (w <= 0) break;
        done += std::size_t(w);
    }
    close(out);
    if (done != text.size()) return problem("cannot write a copy");
    if (truncate(path.c_str(), 0) != 0) return problem("cannot truncate " + path);
    event.kind.store(kCopied);
    shared_.copies.fetch_add(1);
}

bool Root::smallIsHalfFull() const {
    struct statvfs info {};
    const std::string small = settings_.dir + "/small";
    return statvfs(small.c_str(), &info) == 0 && info.f_bavail * 2 < info.f_blocks;
}

// The small files renamed and the files reopened, then the renamed ones moved
// off the small file system. No other process may write to them.
void Root::drain() {
    // On a tmpfs no child writes the small files; under RLIMIT_FSIZE they do.
    if (!settings_.tmpfs) {
        reap(true);
        gate_.close();
    }
    unsigned n[2] = {kMaxEvents, kMaxEvents};
    const unsigned families[2] = {kFamilySB, kFamilySL};
    for (int i = 0; i < 2; ++i) {
        const unsigned f = families[i];
        const unsigned e = shared_.events.fetch_add(1);
        if (e >= kMaxEvents) continue;
        shared_.event[e].family.store(f);
        if (::rename(familyPath(settings_.dir, f).c_str(), eventPath(settings_.dir, f, e, false).c_str()) != 0)
            continue;
        shared_.event[e].kind.store(kRenamed);
        shared_.renames.fetch_add(1);
        n[i] = e;
    }
    LogManager::instance().reopenFiles();
    shared_.reopens.fetch_add(1);
    for (int i = 0; i < 2; ++i) {
        if (n[i] == kMaxEvents) continue;
        cut(n[i]);
        const unsigned f = families[i];
        struct stat reopened {};
        // Moved only once the sink writes to a new file at the path.
        if (stat(familyPath(settings_.dir, f).c_str(), &reopened) != 0) continue;
        const std::string from = eventPath(settings_.dir, f, n[i], false),
                          to = eventPath(settings_.dir, f, n[i], true);
        std::error_code error;
        std::filesystem::copy_file(from, to, error);
        if (error) {
            problem("cannot move " + from);
            continue;
        }
        std::filesystem::remove(from, error);
        shared_.event[n[i]].moved.store(1);
    }
    if (!settings_.tmpfs) gate_.open();
}

// tmpfs: a filler takes all the space but a little, for a moment. Under
// RLIMIT_FSIZE: a child with a small limit of its own.
void Root::fill() {
    if (!settings_.tmpfs) {
        reap(true);
        const unsigned tag = newTag();
        if (tag == 0) return;
        gate_.close();
        const std::uint64_t seed = random_.next();
        const pid_t pid = forkChild(tag);
        if (pid == 0) fullChild(shared_, settings_.dir, tag, seed);
        if (pid < 0) {
            gate_.open();
            return problem("fork failed");
        }
        checkEnded({pid, Kind::Full, tag}, waitFor(pid));
        shared_.fullChildren.fetch_add(1);
        gate_.open();
        return;
    }
    const std::string filler = settings_.dir + "/small/filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return problem("cannot create the filler");
    static const std::string block(16 * 1024, 'x');
    off_t size = 0;
    for (;;) {
        const ssize_t w = write(fd, block.data(), block.size());
        if (w <= 0) break;
        size += w;
    }
    const off_t slack = off_t(random_.below(4)) * 4096 + off_t(random_.below(4096));
    if (ftruncate(fd, std::max<off_t>(0, size - slack)) != 0) problem("cannot shorten the filler");
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(random_.between(1, 60)));
    unlink(filler.c_str());
    shared_.fills.fetch_add(1);
    if (smallIsHalfFull()) drain();
}

void Root::step(Element element) {
    static const unsigned renamable[] = {kFamilyA, kFamilyB, kFamilyC, kFamilyD, kFamilyS};
    static const unsigned copyable[] = {kFamilyA, kFamilyB, kFamilyC};
    switch (element) {
    case kFork:
        if (children_.size() < 4) spawnForked();
        break;
    case kExec:
        if (children_.size() < 4) spawnExeced();
        break;
    case kCrash:
        if (children_.size() < 5) spawnCrashing();
        break;
    case kRename: rename(renamable[random_.below(5)]); break;
    case kCopy: copyAndTruncate(copyable[random_.below(3)]); break;
    case kFill: fill(); break;
    case kReopen:
        LogManager::instance().reopenFiles();
        shared_.reopens.fetch_add(1);
        break;
    case kPause: std::this_thread::sleep_for(std::chrono::milliseconds(random_.between(1, 30))); break;
    case kDrain: drain(); break;
    default: break;
    }
}

int Root::run() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::microseconds(std::int64_t(settings_.seconds * 1e6));
    if (!settings_.tmpfs) signal(SIGXFSZ, SIG_IGN);
    // Only the two threads they are meant for take the timer signals.
    blockTimerSignals(SIG_BLOCK, 0);
    struct sigaction action {};
    action.sa_handler = &onTimer;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kSinkSignal, &action, nullptr);
    sigaction(kStreamSignal, &action, nullptr);
    setChannels(settings_.dir);
    configureChannels();
    sinkHandler.shared = streamHandler.shared = &shared_;
    sinkHandler.slot = kSinkHandlerSlot;
    sinkHandler.channel = kH;
    streamHandler.slot = kStreamHandlerSlot;
    streamHandler.channel = kS;
    sinkHandler.on.store(true);
    streamHandler.on.store(true);

    std::vector<std::thread> threads;
    threads.emplace_back([this] { writerThread(kWriterSlot0, kSinkWriterWeights, 0); });
    threads.emplace_back([this] { writerThread(kWriterSlot1, kSplitWriterWeights, channelBit(kC)); });
    threads.emplace_back([this] { writerThread(kWriterSlot2, kPlainWriterWeights, 0); });
    threads.emplace_back([this] { writerThread(kWriterSlot3, kPlainWriterWeights, 0); });
    threads.emplace_back([this] { burstThread(); });
    while (sinkThread_.load() == 0 || burstThreadId_.load() == 0)
        std::this_thread::yield();
    const timer_t sinkTimer = startTimer(kSinkSignal, sinkThread_.load(), long(random_.between(200, 900)));
    const timer_t streamTimer = startTimer(kStreamSignal, burstThreadId_.load(), long(random_.between(100, 500)));

    // Every element once in an order of the seed's, then at random.
    std::vector<Element> first;
    for (int e = 0; e < kElements; ++e)
        first.push_back(Element(e));
    for (std::size_t i = first.size(); i > 1; --i)
        std::swap(first[i - 1], first[random_.below(unsigned(i))]);
    static const unsigned weights[kElements] = {20, 8, 5, 10, 8, 4, 5, 10, 2};
    std::size_t steps = 0;
    while (Clock::now() < deadline) {
        reap(false);
        Element element;
        if (steps < first.size()) {
            element = first[steps];
        } else {
            unsigned r = random_.below(72);
            int e = 0;
            while (r >= weights[e]) {
                r -= weights[e];
                ++e;
            }
            element = Element(e);
        }
        ++steps;
        step(element);
        if (settings_.tmpfs && smallIsHalfFull()) drain();
        std::this_thread::sleep_for(std::chrono::microseconds(random_.below(8000)));
    }

    timer_delete(sinkTimer);
    timer_delete(streamTimer);
    stop_.store(true);
    for (std::thread& t : threads)
        t.join();
    sinkHandler.on.store(false);
    streamHandler.on.store(false);
    reap(true);
    if (settings_.tmpfs) drain();
    // A last line on every channel, so that every note still held is written.
    Weights every;
    every.fill(1);
    Writer last(shared_, 0, kConductorSlot, settings_.seed, every, 0);
    for (unsigned c = 0; c < kChannels; ++c)
        last.line(c);
    if (!last.error().empty()) problem(last.error());
    return failed_.load() ? 3 : 0;
}

// ---------------------------------------------------------------- the check

struct Note {
    unsigned long long lines = 0, bytes = 0;
};

// Whether text is exactly the filler of hash h and length n.
bool isFiller(std::string_view text, std::uint64_t h, std::size_t n) {
    if (text.size() != n) return false;
    std::uint64_t x = h | 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        if (text[i] != kAlphabet[(x >> 33) % (sizeof kAlphabet - 1)]) return false;
    }
    return true;
}

// A decimal number as the writers print it: no sign, no leading zero.
bool parseNumber(std::string_view text, std::size_t& at, std::uint64_t& value) {
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 19)
        value = value * 10 + std::uint64_t(text[at++] - '0');
    return at > start && (text[start] != '0' || at == start + 1);
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

bool isDate(std::string_view text, std::size_t at) {
    static const char form[] = "dddd/dd/dd dd:dd:dd";
    if (text.size() < at + sizeof form - 1) return false;
    for (std::size_t i = 0; i + 1 < sizeof form; ++i) {
        const char c = text[at + i];
        if (form[i] == 'd' ? (c < '0' || c > '9') : c != form[i]) return false;
    }
    return true;
}

std::string shown(std::string_view text) { return std::string(text.substr(0, 200)); }

std::string readWhole(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat info {};
    if (fstat(fd, &info) == 0) text.reserve(std::size_t(info.st_size));
    char block[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n <= 0) break;
        text.append(block, std::size_t(n));
    }
    close(fd);
    return text;
}

class Checker {
public:
    Checker(const Shared& shared, const std::string& dir)
        : shared_(shared), dir_(dir), processes_(std::min(shared.nextProcess.load(), kMaxProcesses)) {
        lanes_.resize(std::size_t(processes_) * kSlots * kChannels);
        names_.resize(std::size_t(processes_) * kSlots);
        for (unsigned p = 0; p < processes_; ++p)
            for (unsigned t = 0; t < kSlots; ++t) {
                const ThreadName& name = shared.names[p][t];
                names_[std::size_t(p) * kSlots + t] = std::string(
                    name.text, std::min<std::size_t>(name.length.load(), sizeof name.text));
            }
        fullReasons_ = {std::strerror(ENOSPC), std::strerror(EFBIG)};
        parents_.assign(processes_, false);
        for (unsigned p = 0; p < processes_; ++p)
            if (shared.births[p].known.load() != 0 && shared.births[p].parent.load() < processes_)
                parents_[shared.births[p].parent.load()] = true;
        placed_.resize(lanes_.size());
    }

    void run() {
        for (unsigned f = 0; f < kFamilies; ++f)
            family(f);
    }

    std::vector<std::string> problems;
    unsigned long long present = 0, written = 0, counted = 0, window = 0, interleaved = 0, handlerPresent = 0,
                       handlerDropped = 0, notes = 0, files = 0;

private:
    struct LaneState {
        std::int64_t last = -1;
        int lastFile = -1;
        int lastCopy = -1; // the last copy-and-truncate a gap of this lane was put down to
        std::uint64_t bytes = 0;
    };
    struct ChainFile {
        std::string path;
        unsigned kind; // kRenamed, kCopied, or kNoEvent for the current file
        int event;
    };
    struct Pending {
        bool active = false;
        std::string thread;
        std::size_t spaces = 0;
        std::string text;
        int file = 0;
        std::uint64_t position = 0;
    };

    void problem(unsigned f, const std::string& text) {
        if (problems.size() < 40) problems.push_back(std::string(kFamily[f].base) + ": " + text);
    }

    LaneState& lane(unsigned p, unsigned t, unsigned c) {
        return lanes_[(std::size_t(p) * kSlots + t) * kChannels + c];
    }
    const Lane& counters(unsigned p, unsigned t, unsigned c) const { return shared_.lanes[p][t][c]; }
    const std::string& threadName(unsigned p, unsigned t) const { return names_[std::size_t(p) * kSlots + t]; }

    void family(unsigned f);
    void line(unsigned f, std::string_view text, int file, std::uint64_t position);
    void streamLine(unsigned f, std::string_view text, int file, std::uint64_t position, Pending& pending);
    bool note(unsigned f, std::string_view text);
    void handlerLine(unsigned f, std::string_view text, std::size_t at, int file, std::uint64_t position,
                     bool ownPrefix);
    void record(unsigned f, unsigned p, unsigned t, unsigned c, std::uint64_t s, int file, std::uint64_t position,
                std::size_t length);
    void checkBirths(unsigned f);
    void gap(unsigned f, unsigned p, unsigned t, unsigned c, std::uint64_t from, std::uint64_t to, int before,
             int after);

    const Shared& shared_;
    const std::string dir_;
    const unsigned processes_;
    std::vector<LaneState> lanes_;
    std::vector<std::string> names_;
    // Where the lines of processes that forked others are, in file order
    // (the chain's file, then the line), and where each process's first
    // line in the family being checked is.
    std::vector<bool> parents_;
    std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> placed_;
    std::vector<std::uint64_t> first_;
    std::vector<std::string> fullReasons_;
    // The family being checked.
    std::vector<ChainFile> chain_;
    std::vector<int> nextCut_;
    Note full_, handler_;
    unsigned long long missing_ = 0, missingHandlerBytes_ = 0;
};

bool Checker::note(unsigned f, std::string_view text) {
    static const std::string_view head = " tev_core: ";
    if (text.substr(0, head.size()) != head) return false;
    const std::string line(text);
    unsigned long long lines = 0, bytes = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str(), " tev_core: %llu lines (%llu bytes) lost here: %n", &lines, &bytes, &consumed) !=
            2 ||
        consumed == 0) {
        problem(f, "a note of another form: " + shown(text));
        return true;
    }
    const std::string reason = line.substr(std::size_t(consumed));
    ++notes;
    if (reason == "written from a signal handler during another write") {
        if (kFamily[f].handler < 0) problem(f, "a signal handler's note where no handler writes: " + line);
        handler_.lines += lines;
        handler_.bytes += bytes;
    } else if (std::find(fullReasons_.begin(), fullReasons_.end(), reason) != fullReasons_.end()) {
        if (!kFamily[f].small) problem(f, "a full file system's note off the small file system: " + line);
        full_.lines += lines;
        full_.bytes += bytes;
    } else {
        problem(f, "a note for an unexpected reason: " + line);
    }
    return true;
}

void Checker::handlerLine(unsigned f, std::string_view text, std::size_t at, int file, std::uint64_t position,
                          bool ownPrefix) {
    std::uint64_t p = 0, t = 0, c = 0, s = 0;
    std::size_t i = at + 1;
    if (!(parseNumber(text, i, p) && expect(text, i, '.') && parseNumber(text, i, t) && expect(text, i, '.') &&
          parseNumber(text, i, c) && expect(text, i, '.') && parseNumber(text, i, s) && expect(text, i, '!')) ||
        p >= processes_ || t >= kSlots || c >= kChannels) {
        problem(f, "a broken handler line: " + shown(text));
        return;
    }
    if (int(t) != kFamily[f].handler || kChannel[c].family != f || p != 0) {
        problem(f, "a handler line in the wrong place: " + shown(text));
        return;
    }
    const std::uint64_t h = lineHash(unsigned(p), unsigned(t), unsigned(c), s);
    if (!isFiller(text.substr(i), h, std::size_t(h % 40))) {
        problem(f, "a handler line torn or changed: " + shown(text));
        return;
    }
    if (f == kFamilyD && at != 1) problem(f, "a handler line with a prefix: " + shown(text));
    if (ownPrefix && f == kFamilyS) {
        const std::string& name = threadName(0, unsigned(t));
        if (text.substr(0, name.size()) != name || text.size() <= name.size() || text[name.size()] != ' ')
            problem(f, "a handler line with another thread's prefix: " + shown(text));
    }
    ++handlerPresent;
    record(f, unsigned(p), unsigned(t), unsigned(c), s, file, position, 0);
}

// One physical line of a file no handler writes in the middle of.
void Checker::line(unsigned f, std::string_view text, int file, std::uint64_t position) {
    if (note(f, text)) return;
    const std::size_t at = text.find_first_of("<!");
    if (at == std::string_view::npos) {
        problem(f, "a line that names no writer: " + shown(text));
        return;
    }
    if (text[at] == '!') {
        handlerLine(f, text, at, file, position, true);
        return;
    }
    std::uint64_t p = 0, t = 0, c = 0, s = 0, d = 0;
    std::size_t i = at + 1;
    if (!(parseNumber(text, i, p) && expect(text, i, '.') && parseNumber(text, i, t) && expect(text, i, '.') &&
          parseNumber(text, i, c) && expect(text, i, '.') && parseNumber(text, i, s) && expect(text, i, ':') &&
          parseNumber(text, i, d) && expect(text, i, ':') && i + 1 < text.size() && text[i + 1] == '>') ||
        p >= processes_ || t >= kSlots || c >= kChannels || d > 100) {
        problem(f, "a line whose identity is broken: " + shown(text));
        return;
    }
    const char k = text[i];
    i += 2;
    std::size_t start = at;
    if (k == 'E' || k == 'X') {
        const std::string_view head = k == 'E' ? "Enter " : "Exit  ";
        if (at < 6 || text.substr(at - 6, 6) != head) {
            problem(f, "a trace line without its head: " + shown(text));
            return;
        }
        start = at - 6;
    } else if (k != 'L') {
        problem(f, "a line of an unknown kind: " + shown(text));
        return;
    }
    if (kChannel[c].family != f) {
        problem(f, "a line of " + std::string(kChannel[c].name) + " in the wrong file: " + shown(text));
        return;
    }
    // The rest follows from the identity.
    const std::uint64_t h = lineHash(unsigned(p), unsigned(t), unsigned(c), s);
    const std::size_t n = fillerLength(h);
    bool whole = i + n <= text.size() && isFiller(text.substr(i, n), h, n);
    if (whole && k != 'L')
        whole = text.substr(i + n) == "::" + traceFunction(unsigned(p), unsigned(t), unsigned(c), s);
    else if (whole)
        whole = i + n == text.size();
    if (!whole) {
        problem(f, "a line torn or changed: " + shown(text));
        return;
    }
    // The prefix: the writing thread's identity, the date, the indentation.
    const unsigned items = kChannel[c].items;
    std::size_t j = 0;
    bool good = true;
    if (items & kThread) {
        const std::string& name = threadName(unsigned(p), unsigned(t));
        good = !name.empty() && text.substr(0, name.size()) == name && text.size() > name.size() &&
               text[name.size()] == ' ';
        j = name.size() + 1;
    }
    if (good && (items & kDate)) {
        good = isDate(text, j) && text[j + 19] == ' ';
        j += 20;
    }
    good = good && start == j + 2 * d + 1;
    for (std::size_t b = j; good && b < start; ++b)
        good = text[b] == ' ';
    if (!good) {
        problem(f, "a line with a wrong prefix or indentation: " + shown(text));
        return;
    }
    record(f, unsigned(p), unsigned(t), unsigned(c), s, file, position, text.size() + 1);
}

// s.log: the stream handler's text may have landed between two characters
// of a burst line, which then continues on the next physical line behind the
// same prefix. The pieces are put together before the line is checked.
void Checker::streamLine(unsigned f, std::string_view text, int file, std::uint64_t position, Pending& pending) {
    if (note(f, text)) return;
    if (pending.active) {
        // The continuation has the prefix of the line's start, and then
        // whatever characters come next, blanks too.
        const std::string prefix = pending.thread + " " + std::string(pending.spaces, ' ');
        if (text.substr(0, prefix.size()) != prefix) {
            problem(f, "a continued line behind another prefix: " + shown(text));
            pending.active = false;
            return;
        }
        const std::size_t contentAt = prefix.size();
        const std::size_t bang = text.find('!', contentAt);
        // A second handler before the line goes on: a line of its own, at
        // the start of a line, behind the interrupted thread's prefix.
        pending.text += text.substr(contentAt,
                                    bang == std::string_view::npos ? std::string_view::npos : bang - contentAt);
        if (bang != std::string_view::npos) {
            handlerLine(f, text, bang, file, position, bang == contentAt);
            return;
        }
        const std::string whole = pending.thread + " " + std::string(pending.spaces, ' ') + pending.text;
        pending.active = false;
        ++interleaved;
        line(f, whole, pending.file, pending.position);
        return;
    }
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        problem(f, "a line without a prefix: " + shown(text));
        return;
    }
    // Every line here starts with a writer's identity or a handler's '!'.
    std::size_t spaces = 0;
    while (blank + 1 + spaces < text.size() && text[blank + 1 + spaces] == ' ')
        ++spaces;
    const std::size_t contentAt = blank + 1 + spaces;
    const std::size_t bang = text.find('!', contentAt);
    if (bang == std::string_view::npos) {
        line(f, text, file, position);
        return;
    }
    if (bang > contentAt) {
        pending.active = true;
        pending.thread = std::string(text.substr(0, blank));
        pending.spaces = spaces;
        pending.text = std::string(text.substr(contentAt, bang - contentAt));
        pending.file = file;
        pending.position = position;
    }
    handlerLine(f, text, bang, file, position, bang == contentAt);
}

void Checker::record(unsigned f, unsigned p, unsigned t, unsigned c, std::uint64_t s, int file,
                     std::uint64_t position, std::size_t length) {
    LaneState& state = lane(p, t, c);
    const std::uint64_t done = counters(p, t, c).written.load();
    auto who = [&] {
        return "line " + std::to_string(s) + " of process " + std::to_string(p) + ", thread " + std::to_string(t) +
               ", " + kChannel[c].name;
    };
    if (s >= done) {
        problem(f,
                who() + " is in the file, but its writer never finished it (" + std::to_string(done) + " finished)");
        return;
    }
    if (std::int64_t(s) <= state.last) {
        problem(f, who() + (std::int64_t(s) == state.last ? " appears twice" : " comes after a later line"));
        return;
    }
    if (std::int64_t(s) > state.last + 1) gap(f, p, t, c, std::uint64_t(state.last + 1), s - 1, state.lastFile, file);
    if (p == 0) {
        const int k = nextCut_[std::size_t(file)];
        if (k >= 0 && s >= shared_.event[chain_[std::size_t(k)].event].cut[t][c].load())
            problem(f, who() + " was begun after reopenFiles() returned, yet is in the file renamed before it (" +
                           chain_[std::size_t(file)].path + ")");
    }
    state.last = std::int64_t(s);
    state.lastFile = file;
    state.bytes += length;
    if (parents_[p]) placed_[(std::size_t(p) * kSlots + t) * kChannels + c].emplace_back(s, position);
    std::uint64_t& first = first_[p];
    first = std::min(first, position);
    ++present;
}

// Every line a parent had finished before a fork comes before the child's
// first line in the family's files.
void Checker::checkBirths(unsigned f) {
    for (unsigned child = 0; child < processes_; ++child) {
        const Birth& birth = shared_.births[child];
        if (birth.known.load() == 0 || first_[child] == UINT64_MAX) continue;
        const unsigned parent = birth.parent.load();
        if (parent >= processes_) continue;
        for (unsigned t = 0; t < kSlots; ++t)
            for (unsigned c = 0; c < kChannels; ++c) {
                if (kChannel[c].family != f) continue;
                const std::uint64_t finished = birth.written[t][c].load();
                const auto& placed = placed_[(std::size_t(parent) * kSlots + t) * kChannels + c];
                // The last line present that the parent had finished.
                auto after = std::lower_bound(placed.begin(), placed.end(),
                                              std::make_pair(finished, std::uint64_t(0)));
                if (finished == 0 || after == placed.begin()) continue;
                --after;
                if (after->second > first_[child])
                    problem(f, "line " + std::to_string(after->first) + " of process " + std::to_string(parent) +
                                   ", thread " + std::to_string(t) + ", " + kChannel[c].name +
                                   ", finished before process " + std::to_string(child) +
                                   " was forked, comes after that child's first line (" +
                                   chain_[std::size_t(after->second >> 40)].path + ")");
            }
    }
}

// Lines from..to of a lane are in no file: lost to a copy-and-truncate
// between the files around them, dropped from a handler and counted, or lost
// on the small file system and counted.
void Checker::gap(unsigned f, unsigned p, unsigned t, unsigned c, std::uint64_t from, std::uint64_t to, int before,
                  int after) {
    const std::uint64_t count = to - from + 1;
    LaneState& state = lane(p, t, c);
    if (kFamily[f].copyable) {
        int k = std::max({before, 0, state.lastCopy + 1});
        while (k < after && k < int(chain_.size()) - 1 && chain_[std::size_t(k)].kind != kCopied)
            ++k;
        if (k < after && k < int(chain_.size()) - 1) {
            state.lastCopy = k;
            window += count;
            return;
        }
    } else if (int(t) == kFamily[f].handler) {
        missing_ += count;
        for (std::uint64_t s = from; s <= to; ++s)
            missingHandlerBytes_ += handlerText(p, t, c, s).size() + (f == kFamilyD ? 2 : 1);
        return;
    } else if (kFamily[f].small) {
        missing_ += count;
        return;
    }
    problem(f, "lines " + std::to_string(from) + " to " + std::to_string(to) + " of process " + std::to_string(p) +
                   ", thread " + std::to_string(t) + ", " + kChannel[c].name + " are missing and not counted" +
                   (before >= 0 ? " (after " + chain_[std::size_t(before)].path + ")" : ""));
}

void Checker::family(unsigned f) {
    chain_.clear();
    const unsigned events = std::min(shared_.events.load(), kMaxEvents);
    for (unsigned n = 0; n < events; ++n) {
        const Event& event = shared_.event[n];
        if (event.family.load() != f || event.kind.load() == kNoEvent) continue;
        chain_.push_back({eventPath(dir_, f, n, event.moved.load() != 0), event.kind.load(), int(n)});
    }
    chain_.push_back({familyPath(dir_, f), kNoEvent, -1});
    nextCut_.assign(chain_.size(), -1);
    for (int i = int(chain_.size()) - 2, k = -1; i >= 0; --i) {
        const ChainFile& file = chain_[std::size_t(i)];
        if (file.kind == kRenamed && shared_.event[file.event].hasCut.load() != 0) k = i;
        nextCut_[std::size_t(i)] = k;
    }
    full_ = Note();
    handler_ = Note();
    missing_ = 0;
    missingHandlerBytes_ = 0;
    Pending pending;
    first_.assign(processes_, UINT64_MAX);
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        const std::string text = readWhole(chain_[i].path);
        ++files;
        if (text.find('\0') != std::string::npos) problem(f, chain_[i].path + " holds a NUL byte");
        if (!text.empty() && text.back() != '\n') problem(f, chain_[i].path + " ends in the middle of a line");
        std::size_t start = 0;
        std::uint64_t number = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string_view physical = std::string_view(text).substr(start, end - start);
            const std::uint64_t position = std::uint64_t(i) << 40 | number++;
            if (f == kFamilyS)
                streamLine(f, physical, int(i), position, pending);
            else
                line(f, physical, int(i), position);
            start = end + 1;
        }
    }
    if (pending.active) problem(f, "a line cut by a handler's text never continues");
    checkBirths(f);
    // The lanes' last lines.
    unsigned long long familyWritten = 0, smallBytes = 0;
    for (unsigned p = 0; p < processes_; ++p)
        for (unsigned t = 0; t < kSlots; ++t)
            for (unsigned c = 0; c < kChannels; ++c) {
                if (kChannel[c].family != f) continue;
                const Lane& counter = counters(p, t, c);
                const std::uint64_t done = counter.written.load();
                familyWritten += done;
                LaneState& state = lane(p, t, c);
                if (std::int64_t(done) > state.last + 1)
                    gap(f, p, t, c, std::uint64_t(state.last + 1), done - 1, state.lastFile, int(chain_.size()));
                if (kFamily[f].small) smallBytes += counter.bytes.load() - state.bytes;
            }
    written += familyWritten;
    if (kFamily[f].small) {
        if (full_.lines != missing_ || full_.bytes != smallBytes)
            problem(f, std::to_string(missing_) + " lines (" + std::to_string(smallBytes) +
                           " bytes) missing, but the notes count " + std::to_string(full_.lines) + " (" +
                           std::to_string(full_.bytes) + " bytes)");
        counted += missing_;
    } else if (kFamily[f].handler >= 0) {
        if (handler_.lines != missing_ || handler_.bytes != missingHandlerBytes_)
            problem(f, std::to_string(missing_) + " handler lines (" + std::to_string(missingHandlerBytes_) +
                           " bytes) missing, but the notes count " + std::to_string(handler_.lines) + " (" +
                           std::to_string(handler_.bytes) + " bytes)");
        counted += missing_;
        handlerDropped += missing_;
    }
}

// ---------------------------------------------------------------- rounds

struct Plan {
    std::vector<std::uint64_t> seeds;
    bool random = false;
    double seconds = 6;
};

Plan readPlan() {
    Plan plan;
    if (const char* value = std::getenv("TEV_ORACLE_SECONDS")) {
        const double seconds = std::atof(value);
        if (seconds > 0) plan.seconds = seconds;
    }
    const char* seeds = std::getenv("TEV_ORACLE_SEED");
    const std::string text = seeds != nullptr && *seeds != '\0' ? seeds : "1,2,3";
    if (text == "random") {
        plan.random = true;
        return plan;
    }
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) plan.seeds.push_back(std::strtoull(item.c_str(), nullptr, 10));
    if (plan.seeds.empty()) plan.seeds.push_back(1);
    return plan;
}

// This program, and before it the emulator that runs it where the tests run
// under one (TEV_ORACLE_EMULATOR, its words separated by '|'), found on PATH.
std::vector<std::string> selfCommand() {
    std::vector<std::string> words;
    if (const char* emulator = std::getenv("TEV_ORACLE_EMULATOR")) {
        std::stringstream in(emulator);
        for (std::string word; std::getline(in, word, '|');)
            if (!word.empty()) words.push_back(word);
    }
    if (!words.empty() && words[0].find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::stringstream in(path != nullptr ? path : "/usr/bin:/bin");
        for (std::string directory; std::getline(in, directory, ':');) {
            const std::string candidate = directory + "/" + words[0];
            if (access(candidate.c_str(), X_OK) == 0) {
                words[0] = candidate;
                break;
            }
        }
    }
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    words.push_back(n > 0 ? std::string(path, std::size_t(n)) : std::string());
    return words;
}

// One round: the root in a child, then the check of what it left.
bool runRound(std::uint64_t seed, double seconds) {
    logtest::TempDir dir;
    RoundSettings settings;
    settings.dir = dir.path().string();
    settings.self = selfCommand();
    settings.seed = seed;
    settings.seconds = seconds;
    std::filesystem::create_directory(dir.file("small"));
    std::filesystem::create_directory(dir.file("drained"));
    std::filesystem::create_symlink(dir.file("d.log"), dir.file("d-link.log"));
    const std::string small = dir.file("small");
    settings.tmpfs = geteuid() == 0 &&
                     mount("tev_oracle", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=384k,mode=0700") == 0;
    Shared* shared = mapShared(dir.file("counters.bin"), true);
    if (shared == nullptr) {
        ADD_FAILURE() << "cannot map the counters";
        return false;
    }
    shared->nextProcess.store(1);
    std::cout << "life oracle: seed " << seed << ", " << seconds << " s; the full file system is "
              << (settings.tmpfs ? "a tmpfs of 384 KiB mounted by the test"
                                 : "a file size limit (RLIMIT_FSIZE, SIGXFSZ ignored): no tmpfs can be mounted here")
              << std::endl;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const logtest::Outcome outcome = logtest::runInChild(
        dir, [&] { std::exit(Root(settings, *shared).run()); }, unsigned(seconds) + 240);
    const auto ran = Clock::now();
    Checker checker(*shared, settings.dir);
    checker.run();
    const double runSeconds = std::chrono::duration<double>(ran - started).count();
    const double checkSeconds = std::chrono::duration<double>(Clock::now() - ran).count();
    if (settings.tmpfs) umount2(small.c_str(), MNT_DETACH);
    std::cout << "life oracle: " << checker.written << " lines written by " << shared->nextProcess.load()
              << " processes (" << shared->forked.load() << " forked, " << shared->execed.load() << " exec'ed, "
              << shared->crashed.load() << " aborted, " << shared->fullChildren.load() << " under a size limit), "
              << checker.present << " found in " << checker.files << " files; " << shared->renames.load()
              << " renamed, " << shared->copies.load() << " copied and truncated, " << shared->reopens.load()
              << " reopenings, " << shared->fills.load() << " fills; " << checker.counted << " counted in "
              << checker.notes << " notes (" << checker.handlerDropped << " from handlers), " << checker.window
              << " lost to copy-and-truncate; handler lines: " << checker.handlerPresent << " written, "
              << checker.interleaved << " inside another line; " << std::fixed << std::setprecision(1) << runSeconds
              << " s to run, " << checkSeconds << " s to check" << std::defaultfloat << std::endl;
    bool good = logtest::exitedCleanly(outcome);
    EXPECT_TRUE(good) << "the round's root: " << outcome;
    for (const std::string& p : checker.problems)
        ADD_FAILURE() << p;
    good = good && checker.problems.empty();
    munmap(shared, sizeof(Shared));
    // TEV_ORACLE_KEEP=<directory>: a failing round's files are copied there.
    const char* keep = std::getenv("TEV_ORACLE_KEEP");
    if (!good && keep != nullptr && *keep != '\0') {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::path(keep) / ("seed-" + std::to_string(seed));
        std::filesystem::create_directories(target, error);
        std::filesystem::copy(dir.path(), target,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks |
                                  std::filesystem::copy_options::overwrite_existing,
                              error);
        std::cout << "life oracle: the round's files are in " << target.string() << std::endl;
    }
    if (!good)
        std::cout << "life oracle: seed " << seed << " FAILED; repeat it with TEV_ORACLE_SEED=" << seed
                  << " TEV_ORACLE_SECONDS=" << seconds << std::endl;
    return good;
}

} // namespace

TEST(LifeOracle, EveryLineOnceOrCountedAsLost) {
    const Plan plan = readPlan();
    if (plan.random) {
        std::random_device device;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (spent >= plan.seconds) break;
            const double seconds = std::max(1.0, std::min(5.0, plan.seconds - spent));
            const std::uint64_t seed = (std::uint64_t(device()) << 32 | device()) % 1000000000000ull;
            if (!runRound(seed, seconds)) break;
        }
        return;
    }
    const double seconds = std::max(1.0, plan.seconds / double(plan.seeds.size()));
    for (const std::uint64_t seed : plan.seeds)
        if (!runRound(seed, seconds)) break;
}

int main(int argc, char** argv) {
    if (std::getenv(kExecVariable) != nullptr) return execChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
