// SPDX-License-Identifier: Apache-2.0
#include <tev_core/logging/LogManager.h>

#include "logging/LogStreamImpl.h"
#include "logging/Registry.h"
#include "logging/Sink.h"
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/System.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace TEV {
namespace Logging {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

// One channel. stream and level are written once, under the registry's lock,
// before initialised is set with release order; a reader that sees it set with
// acquire order may read them without the lock, and nothing writes them again.
struct LogStreamEntry {
    LogStream* stream = nullptr; // null: no destination
    std::atomic<bool> initialised{false};
    int level = 0;
    // The name pointer the channel was configured with, and the last others
    // seen with the same number: a query with one of them needs no check of
    // its name.
    std::atomic<const char*> configuredName{nullptr};
    std::atomic<const char*> sameName{nullptr};
    std::atomic<const char*> otherName{nullptr};
};

// The table is a sequence of pages that never move: page p holds
// 64 * 2^p entries, so that 27 pages cover every unsigned 32-bit number and a
// table grown to n entries has allocated fewer than 2n.
constexpr unsigned firstPageBits = 6;
constexpr unsigned pageCount = 32 - firstPageBits + 1;
constexpr std::uint64_t pageSize(unsigned page) { return std::uint64_t(1) << (firstPageBits + page); }

struct Slot {
    unsigned page;
    std::size_t offset;
};

inline Slot slotOf(unsigned int index) {
    // Biased so that page p starts at 64 * (2^p - 1): the page is then the
    // position of the highest bit, found in one instruction.
    const std::uint64_t biased = std::uint64_t(index) + pageSize(0);
    const unsigned page = unsigned(63 - __builtin_clzll(biased)) - firstPageBits;
    return {page, std::size_t(biased - pageSize(page))};
}

// ---------------------------------------------------------------- configuration

const char* variable(const std::string& name, const char* suffix) {
    return detail::environmentValue((name + suffix).c_str());
}

// One line on standard error, prefixed with the library's name. Control
// characters of the values it quotes are shown as '?', so that the message
// stays one line.
void report(const char* format, ...) {
    char text[1024];
    static const char prefix[] = "tev_core: ";
    std::copy_n(prefix, 10, text);
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text + 10, sizeof text - 11, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    std::size_t size = std::min(std::size_t(length) + 10, sizeof text - 2);
    for (std::size_t i = 10; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7f) text[i] = '?';
    text[size++] = '\n';
    detail::writeStandardError(text, size);
}

// The first blank-separated word of text; blanks are space and tab only.
std::string stripWhiteSpace(const std::string& text) {
    static const char blanks[] = " \t";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const std::string::size_type end = text.find_first_of(blanks, first);
    return text.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

// Splits at ';': a ';' at the end adds no word, an empty piece an empty word.
std::vector<std::string> splitString(const std::string& text) {
    std::vector<std::string> words;
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        const std::string::size_type separator = text.find(';', begin);
        if (separator == std::string::npos) {
            words.push_back(stripWhiteSpace(text.substr(begin)));
            break;
        }
        words.push_back(stripWhiteSpace(text.substr(begin, separator - begin)));
        begin = separator + 1;
    }
    return words;
}

std::string getFileName(const std::string& name) {
    const char* value = variable(name, "_LOG");
    return value != nullptr ? std::string(value) : std::string();
}

// An optional sign and digits, with white space around them only: what
// strtol reads whole.
bool isWholeNumber(const char* text) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (space(*text))
        ++text;
    if (*text == '+' || *text == '-') ++text;
    if (!digit(*text)) return false;
    while (digit(*text))
        ++text;
    while (space(*text))
        ++text;
    return *text == '\0';
}

int getLevel(const std::string& name) {
    const char* value = variable(name, "_LEVEL");
    if (value == nullptr) return INT_MIN;
    const int level = detail::parseDecimalInt(value);
    if (!isWholeNumber(value)) report("%s_LEVEL=\"%.200s\" is not a number; read as %d", name.c_str(), value, level);
    return level;
}

unsigned int getPrefixItems(const std::string& name) {
    const char* value = variable(name, "_PREFIX");
    unsigned int items = 0;
    for (const std::string& word : splitString(value != nullptr ? value : "")) {
        if (word == "datetime")
            items |= LoggingInserter::DateTime;
        else if (word == "threadid")
            items |= LoggingInserter::ThreadId;
    }
    return items;
}

// Whether the first word of name + suffix is word. Any other value is
// ignored.
bool firstWordIs(const std::string& name, const char* suffix, const char* word) {
    const char* value = variable(name, suffix);
    return value != nullptr && stripWhiteSpace(value) == word;
}

// ---------------------------------------------------------------- locks

// The thread sanitizer keeps its own record of each lock, which would still
// say "held" after the lock is made anew.
template <class Mutex>
void makeAnew(Mutex& lock) noexcept {
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_pre_unlock(&lock, 0);
    __tsan_mutex_post_unlock(&lock, 0);
    __tsan_mutex_destroy(&lock, 0);
#endif
    try {
        ::new (static_cast<void*>(&lock)) Mutex();
    } catch (...) {
    }
}

// Whether this thread is inside the registry's configuration, set before its
// lock is taken: a query that re-enters it on the same thread (only a signal
// handler can) is refused instead of waiting for the lock its own thread is
// taking, or changing the table under it.
thread_local bool configuringHere = false;

class Configuring {
public:
    Configuring() noexcept {
        configuringHere = true;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~Configuring() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        configuringHere = false;
    }
    Configuring(const Configuring&) = delete;
    Configuring& operator=(const Configuring&) = delete;
};

} // namespace

struct LogManager::Impl {
    Impl() : manager(this), discardStream() {
        for (std::atomic<LogStreamEntry*>& page : logStreamVector)
            page.store(nullptr, std::memory_order_relaxed);
    }

    // The configured entry of number index, read without the lock; null when
    // the entry is not configured yet.
    const LogStreamEntry* published(unsigned int index) const noexcept {
        const Slot slot = slotOf(index);
        const LogStreamEntry* page = logStreamVector[slot.page].load(std::memory_order_acquire);
        if (page == nullptr) return nullptr;
        const LogStreamEntry& entry = page[slot.offset];
        return entry.initialised.load(std::memory_order_acquire) ? &entry : nullptr;
    }

    // The configured entry for a query, configuring it on the first query;
    // null after shutdown.
    const LogStreamEntry* find(const LogIndex& index) {
        if (shutdown.load(std::memory_order_acquire)) return nullptr;
        if (const LogStreamEntry* entry = published(index.index)) {
            if (__builtin_expect(entry->configuredName.load(std::memory_order_relaxed) != index.name, false))
                checkName(*entry, index);
            return entry;
        }
        return configure(index);
    }

    const LogStreamEntry* configure(const LogIndex& index);
    void checkName(const LogStreamEntry& entry, const LogIndex& index);
    LogStreamEntry& grow(unsigned int index);
    LogStream* openStream(const std::string& destination, const std::string& channel);

    // Every lock, with the list of streams complete under them.
    LogStream* lockEverything() noexcept;
    void unlockEverything(LogStream* head) noexcept;
    static LogStream::Impl& implOf(LogStream* stream) noexcept { return *stream->impl; }
    void shutDown() noexcept;
    void reopenFiles() noexcept;
    void prepareFork() noexcept;
    void afterForkInParent() noexcept;
    void afterForkInChild() noexcept;

    LogManager manager;
    std::atomic<LogStreamEntry*> logStreamVector[pageCount];
    unsigned pagesInUse = 0; // under the lock
    // Every stream opened, the newest first; the one index of streams, by
    // their destination names. Published with release order, never removed.
    std::atomic<LogStream*> streams{nullptr};
    Sink* sinks = nullptr;          // every file, under the lock
    Sink* standardOutput = nullptr; // "cout", made on first use
    // The name each configured number was configured with, and the other
    // names already reported for it; under the lock.
    std::map<unsigned int, std::pair<std::string, std::vector<std::string>>> names;
    boost::recursive_mutex mutex;
    LogStream* forkStreams = nullptr;  // the streams whose locks are held across a fork
    bool closing = false;              // under the lock: no destination opens any more
    std::atomic<bool> shutdown{false}; // every stream is closed: queries find nothing
    LogStream discardStream;
};

namespace {

// Takes the registry's lock and every stream's, whatever order other threads
// take them in: waits for one, tries the others, and on a refusal lets all go
// and waits for the one refused. No thread holding some of them waits on us
// for long. Position 0 is the registry's lock, position i the i-th stream of
// the list from head, and the last the stream that drops everything, which
// the list does not hold: a writer may hold its lock across a fork too.
class LockSet {
public:
    LockSet(boost::recursive_mutex& registryLock, LogStream* streams, LogStream* discarding) noexcept
        : registry(&registryLock), head(streams), discard(discarding) {}

    void lock() noexcept {
        const std::size_t last = count();
        std::size_t first = 0;
        for (;;) {
            lockAt(first);
            std::size_t refused = last + 1;
            for (std::size_t i = 0; i <= last && refused > last; ++i)
                if (i != first && !tryLockAt(i)) refused = i;
            if (refused > last) return;
            for (std::size_t i = 0; i < refused; ++i)
                if (i != first) unlockAt(i);
            unlockAt(first);
            first = refused;
        }
    }

    void unlock() noexcept {
        const std::size_t last = count();
        for (std::size_t i = 0; i <= last; ++i)
            unlockAt(i);
    }

private:
    std::size_t count() const noexcept {
        std::size_t n = 1;
        for (LogStream* s = head; s != nullptr; s = LogManager::Impl::implOf(s).next)
            ++n;
        return n;
    }
    detail::LogStreamMutex& streamLock(std::size_t i) const noexcept {
        LogStream* s = head;
        for (std::size_t k = 1; k < i && s != nullptr; ++k)
            s = LogManager::Impl::implOf(s).next;
        return LogManager::Impl::implOf(s != nullptr ? s : discard).mutex;
    }
    // The registry's lock cannot fail but for want of resources, which
    // nothing here could mend.
    void lockAt(std::size_t i) const noexcept {
        if (i == 0)
            registry->lock();
        else
            streamLock(i).lock();
    }
    bool tryLockAt(std::size_t i) const noexcept { return i == 0 ? registry->try_lock() : streamLock(i).try_lock(); }
    void unlockAt(std::size_t i) const noexcept {
        if (i == 0)
            registry->unlock();
        else
            streamLock(i).unlock();
    }

    boost::recursive_mutex* registry;
    LogStream* head;
    LogStream* discard;
};

} // namespace

namespace {

// The registry lives in static storage that is never released, and is built
// there on first use: loading the library constructs nothing, and a query
// that arrives after the exit list has run (a static object of another module
// logging from its destructor) still finds a valid, shut-down registry. No
// function-local static guards it: a child forked while another thread was
// inside such a guard would wait on it for ever. The fork handlers take the
// creation lock instead, so a child sees the registry made or not at all.
alignas(LogManager::Impl) unsigned char registryStorage[sizeof(LogManager::Impl)];
std::atomic<LogManager::Impl*> registryMade{nullptr};
// A word, not a bool: a byte-wide exchange needs libatomic on some targets.
std::atomic<unsigned> creationLock{0};

void lockCreation() noexcept {
    for (unsigned attempt = 0; creationLock.exchange(1, std::memory_order_acquire) != 0; ++attempt)
        if (attempt > 64) std::this_thread::yield();
}

void unlockCreation() noexcept { creationLock.store(0, std::memory_order_release); }

// Every file is written out and closed at unload or exit.
void shutDownAtExit() {
    if (LogManager::Impl* registry = registryMade.load(std::memory_order_acquire)) registry->shutDown();
}

__attribute__((noinline)) LogManager::Impl& makeRegistry() {
    struct Unlock {
        ~Unlock() { unlockCreation(); }
    };
    lockCreation();
    const Unlock unlock;
    LogManager::Impl* registry = registryMade.load(std::memory_order_relaxed);
    if (registry == nullptr) {
        // The standard streams' own exit handler, which flushes std::cout,
        // is registered first so that it runs after the registry's.
        (void)detail::standardOutput();
        registry = ::new (static_cast<void*>(registryStorage)) LogManager::Impl();
        detail::runAtUnload(&shutDownAtExit);
        registryMade.store(registry, std::memory_order_release);
    }
    return *registry;
}

// Inline into every query: one load and a branch once the registry exists.
__attribute__((always_inline)) inline LogManager::Impl& theRegistry() {
    LogManager::Impl* registry = registryMade.load(std::memory_order_acquire);
    return registry != nullptr ? *registry : makeRegistry();
}

bool enabledIn(const LogStreamEntry* entry) { return entry != nullptr && entry->stream != nullptr; }

bool enabledIn(const LogStreamEntry* entry, int level) {
    return entry != nullptr && entry->stream != nullptr && level <= entry->level;
}

LogStream& streamIn(const LogStreamEntry* entry, LogStream& discard) {
    LogStream* stream = entry != nullptr ? entry->stream : nullptr;
    return stream != nullptr ? *stream : discard;
}

} // namespace

LogManager& LogManager::instance() { return theRegistry().manager; }

LogManager::LogManager(Impl* registryImpl) : impl(registryImpl) {}

LogManager::~LogManager() = default;

bool LogManager::isEnabled(const LogIndex& index) { return enabledIn(impl->find(index)); }

bool LogManager::isEnabled(int level, const LogIndex& index) { return enabledIn(impl->find(index), level); }

LogStream& LogManager::getLogStream(const LogIndex& index) {
    return streamIn(impl->find(index), impl->discardStream);
}

void LogManager::reopenFiles() noexcept { impl->reopenFiles(); }

const LogStreamEntry* LogManager::Impl::configure(const LogIndex& index) {
    if (configuringHere) return nullptr;
    const Configuring configuring;
    Lock lock(mutex);
    if (closing) return nullptr;
    LogStreamEntry& entry = grow(index.index);
    if (entry.initialised.load(std::memory_order_relaxed)) return &entry;
    const std::string name(index.name);
    const std::string fileName = getFileName(name);
    if (!fileName.empty()) {
        entry.stream = openStream(fileName, name);
        entry.stream->setPrefixItems(getPrefixItems(name));
    }
    entry.level = getLevel(name);
    names[index.index].first = name;
    entry.configuredName.store(index.name, std::memory_order_relaxed);
    entry.initialised.store(true, std::memory_order_release);
    return &entry;
}

// A query whose name pointer is not the one the channel was configured with:
// the same text from another module, or another channel's name on the same
// number, which is served this channel's settings and said once.
void LogManager::Impl::checkName(const LogStreamEntry& constEntry, const LogIndex& index) {
    auto& entry = const_cast<LogStreamEntry&>(constEntry);
    if (index.name == entry.sameName.load(std::memory_order_relaxed) ||
        index.name == entry.otherName.load(std::memory_order_relaxed))
        return;
    if (configuringHere) return;
    const Configuring configuring;
    Lock lock(mutex);
    auto& known = names[index.index];
    if (known.first == index.name) {
        entry.sameName.store(index.name, std::memory_order_relaxed);
        return;
    }
    entry.otherName.store(index.name, std::memory_order_relaxed);
    for (const std::string& reported : known.second)
        if (reported == index.name) return;
    known.second.emplace_back(index.name);
    report("channel %u is named %.200s and %.200s; %.200s is served %.200s's settings", index.index,
           known.first.c_str(), index.name, index.name, known.first.c_str());
}

LogStreamEntry& LogManager::Impl::grow(unsigned int index) {
    const Slot slot = slotOf(index);
    if (slot.page >= pagesInUse) {
        // All missing pages in one block, so that a number the heap cannot
        // hold a table for fails at once, before anything is committed.
        std::uint64_t count = 0;
        for (unsigned page = pagesInUse; page <= slot.page; ++page)
            count += pageSize(page);
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(LogStreamEntry))
            throw std::length_error("log channel number beyond the table's capacity");
        auto* block = new LogStreamEntry[std::size_t(count)];
        for (unsigned page = pagesInUse; page <= slot.page; ++page) {
            logStreamVector[page].store(block, std::memory_order_release);
            block += pageSize(page);
        }
        pagesInUse = slot.page + 1;
    }
    return logStreamVector[slot.page].load(std::memory_order_relaxed)[slot.offset];
}

// The stream for a destination name, opened on its first use. Names that
// lead to a file already open share its sink, which is then never opened (and
// truncated) a second time.
LogStream* LogManager::Impl::openStream(const std::string& destination, const std::string& channel) {
    const bool lineMode = firstWordIs(channel, "_FLUSH", "line");
    for (LogStream* stream = streams.load(std::memory_order_relaxed); stream != nullptr; stream = stream->impl->next)
        if (stream->impl->name == destination) {
            if (lineMode && stream->impl->sink != nullptr) stream->impl->sink->useLineMode();
            return stream;
        }
    Sink* sink = nullptr;
    if (destination == "cout") {
        if (standardOutput == nullptr) standardOutput = new Sink(detail::standardOutput().rdbuf());
        sink = standardOutput;
    } else {
        detail::FileIdentity identity;
        if (detail::pathIdentity(destination.c_str(), identity))
            for (Sink* open = sinks; open != nullptr && sink == nullptr; open = open->next)
                if (open->writesTo(identity)) sink = open;
        if (sink != nullptr) {
            if (lineMode) sink->useLineMode();
        } else {
            const bool append = firstWordIs(channel, "_APPEND", "1");
            auto opened = std::make_unique<Sink>(
                destination, append ? detail::OpenMode::Keep : detail::OpenMode::Truncate, lineMode);
            if (opened->openError() == 0) {
                opened->next = sinks;
                sinks = sink = opened.release();
            } else {
                char reason[160];
                detail::describeError(opened->openError(), reason, sizeof reason);
                report("cannot open %.200s_LOG=\"%.400s\": %s", channel.c_str(), destination.c_str(), reason);
            }
        }
    }
    auto* stream = new LogStream(new LogStream::Impl(destination, sink, nullptr));
    stream->impl->next = streams.load(std::memory_order_relaxed);
    streams.store(stream, std::memory_order_release);
    return stream;
}

LogStream* LogManager::Impl::lockEverything() noexcept {
    // Streams are added under the registry's lock, which is among the locks
    // taken: once all are held, the list cannot have grown unless it did
    // before the registry's lock was ours, and then we start again.
    for (;;) {
        LogStream* head = streams.load(std::memory_order_acquire);
        LockSet locks(mutex, head, &discardStream);
        locks.lock();
        if (streams.load(std::memory_order_relaxed) == head) return head;
        locks.unlock();
    }
}

void LogManager::Impl::unlockEverything(LogStream* head) noexcept { LockSet(mutex, head, &discardStream).unlock(); }

void LogManager::Impl::shutDown() noexcept {
    {
        Lock lock(mutex);
        if (closing) return;
        closing = true;
    }
    // From here on nothing opens a destination. Every file closes at one
    // cut, with all the streams' locks held: a writer in the middle of a line
    // finishes it first, and no thread's line reaches one file after its
    // earlier line to another was dropped. Only when every stream drops its
    // text do queries report the channels disabled, so that nothing written
    // after such an answer reaches a file. The table, the streams and the
    // discard stream stay allocated for late callers.
    LogStream* const held = lockEverything();
    for (LogStream* stream = held; stream != nullptr; stream = stream->impl->next)
        stream->impl->closeLocked();
    for (Sink* sink = sinks; sink != nullptr; sink = sink->next)
        sink->close();
    shutdown.store(true, std::memory_order_release);
    unlockEverything(held);
}

void LogManager::Impl::reopenFiles() noexcept {
    if (shutdown.load(std::memory_order_acquire)) return;
    LogStream* const held = lockEverything();
    if (!closing) {
        // What was written before the call reaches the files it was written
        // for, the old ones, even when a write-out's own look at the path
        // is due and would find the new file there.
        for (Sink* sink = sinks; sink != nullptr; sink = sink->next)
            sink->deferRotationCheck();
        for (LogStream* stream = streams.load(std::memory_order_relaxed); stream != nullptr;
             stream = stream->impl->next)
            stream->impl->handOnCompleteLines();
        for (Sink* sink = sinks; sink != nullptr; sink = sink->next)
            sink->reopen();
    }
    unlockEverything(held);
}

// Before a fork: no lock of the library may be held by a thread the child
// will not have, and no complete line may sit in a buffer the child inherits
// (both processes would write it). Nothing here waits for a reader: a pipe
// gets what it takes now, and the parent keeps the rest.
void LogManager::Impl::prepareFork() noexcept {
    forkStreams = lockEverything();
    for (LogStream* stream = forkStreams; stream != nullptr; stream = stream->impl->next)
        stream->impl->handOnBeforeFork();
}

void LogManager::Impl::afterForkInParent() noexcept { unlockEverything(forkStreams); }

// The child's one thread is the forking thread, yet the locks name the
// parent's thread as their owner and cannot be released here: they are made
// anew, free. What the streams hold is the parent's to write.
void LogManager::Impl::afterForkInChild() noexcept {
    for (LogStream* stream = streams.load(std::memory_order_relaxed); stream != nullptr; stream = stream->impl->next)
        stream->impl->afterForkInChild();
    discardStream.impl->afterForkInChild();
    for (Sink* sink = sinks; sink != nullptr; sink = sink->next)
        sink->afterForkInChild();
    if (standardOutput != nullptr) standardOutput->afterForkInChild();
    makeAnew(mutex);
}

// ---------------------------------------------------------------- fork handlers

void prepareFork() noexcept {
    lockCreation();
    if (LogManager::Impl* registry = registryMade.load(std::memory_order_acquire)) registry->prepareFork();
}

void afterForkInParent() noexcept {
    if (LogManager::Impl* registry = registryMade.load(std::memory_order_acquire)) registry->afterForkInParent();
    unlockCreation();
}

void afterForkInChild() noexcept {
    forgetThreadCachesInChild();
    if (LogManager::Impl* registry = registryMade.load(std::memory_order_acquire)) registry->afterForkInChild();
    creationLock.store(0, std::memory_order_relaxed);
}

} // namespace Logging

namespace detail {

bool logChannelEnabled(const Logging::LogManager::LogIndex& index) {
    return Logging::enabledIn(Logging::theRegistry().find(index));
}

bool logChannelEnabled(int level, const Logging::LogManager::LogIndex& index) {
    return Logging::enabledIn(Logging::theRegistry().find(index), level);
}

Logging::LogStream& logChannelStream(const Logging::LogManager::LogIndex& index) {
    Logging::LogManager::Impl& r = Logging::theRegistry();
    return Logging::streamIn(r.find(index), r.discardStream);
}

} // namespace detail
} // namespace TEV
