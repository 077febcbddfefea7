// SPDX-License-Identifier: Apache-2.0
#include <tev_core/logging/LogManager.h>

#include "logging/LogStreamImpl.h"
#include "logging/Registry.h"
#include "platform/Environment.h"
#include "platform/System.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace TEV {
namespace Logging {

namespace {

using Lock = boost::lock_guard<boost::recursive_mutex>;

// One channel. stream and level are written once, under the registry's lock,
// before initialised is set with release order; a reader that sees it set with
// acquire order may read them without the lock, and nothing writes them again.
struct LogStreamEntry {
    boost::shared_ptr<LogStream> stream; // empty: no destination
    std::atomic<bool> initialised{false};
    int level = 0;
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

const char* variable(const std::string& name, const char* suffix) { return std::getenv((name + suffix).c_str()); }

std::string getFileName(const std::string& name) {
    const char* value = variable(name, "_LOG");
    return value != nullptr ? std::string(value) : std::string();
}

int getLevel(const std::string& name) {
    const char* value = variable(name, "_LEVEL");
    return value != nullptr ? detail::parseDecimalInt(value) : INT_MIN;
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

// Whether name + "_FLUSH" asks for every line to reach the system at once:
// its first word is "line". Any other value is ignored.
bool getLineFlush(const std::string& name) {
    const char* value = variable(name, "_FLUSH");
    return value != nullptr && stripWhiteSpace(value) == "line";
}

// Takes every lock of the set whatever order other threads take them in:
// waits for one, tries the others, and on a refusal lets all go and waits
// for the one refused. No thread holding some of them waits on us for long.
void lockAll(const std::vector<boost::recursive_mutex*>& locks) {
    std::size_t first = 0;
    for (;;) {
        if (locks.empty()) return;
        locks[first]->lock();
        std::size_t refused = locks.size();
        for (std::size_t i = 0; i < locks.size() && refused == locks.size(); ++i)
            if (i != first && !locks[i]->try_lock()) refused = i;
        if (refused == locks.size()) return;
        for (std::size_t i = 0; i < refused; ++i)
            if (i != first) locks[i]->unlock();
        locks[first]->unlock();
        first = refused;
    }
}

void unlockAll(const std::vector<boost::recursive_mutex*>& locks) {
    for (std::size_t i = locks.size(); i > 0; --i)
        locks[i - 1]->unlock();
}

} // namespace

struct LogManager::Impl {
    Impl() : manager(this), logStreamVector(), openFiles(), mutex(), shutdown(false), discardStream() {}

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
        if (const LogStreamEntry* entry = published(index.index)) return entry;
        return configure(index);
    }

    const LogStreamEntry* configure(const LogIndex& index);
    LogStreamEntry& grow(unsigned int index);
    boost::shared_ptr<LogStream> openFile(const std::string& fileName, bool lineMode);
    void shutDown() noexcept;
    // The registry's lock and every stream's lock, taken without deadlock
    // against any thread; the streams' list is returned.
    std::vector<LogStream::Impl*> lockEverything(std::vector<boost::recursive_mutex*>& locks);
    void prepareFork() noexcept;
    void afterForkInParent() noexcept;
    void afterForkInChild() noexcept;

    LogManager manager;
    std::atomic<LogStreamEntry*> logStreamVector[pageCount];
    unsigned pagesInUse = 0; // under the lock
    std::map<std::string, boost::shared_ptr<LogStream>> openFiles;
    // The same streams by the identity of their files, so that two names of
    // one file share a stream; and every stream once, in the order opened.
    std::map<detail::FileIdentity, boost::shared_ptr<LogStream>> openIdentities;
    std::vector<LogStream::Impl*> streams;          // under the lock
    std::vector<boost::recursive_mutex*> forkLocks; // held across a fork
    boost::recursive_mutex mutex;
    bool closing = false;       // under the lock: no destination opens any more
    std::atomic<bool> shutdown; // every stream is closed: queries find nothing
    LogStream discardStream;
};

namespace {

// The registry lives in static storage that is never released, and is built
// there on first use: loading the library constructs nothing, and a query
// that arrives after the exit list has run (a static object of another module
// logging from its destructor) still finds a valid, shut-down registry.
alignas(LogManager::Impl) unsigned char registryStorage[sizeof(LogManager::Impl)];

LogManager::Impl& registry() { return *std::launder(reinterpret_cast<LogManager::Impl*>(registryStorage)); }

// The fork handlers, registered with the registry's creation; the C library
// drops them when this module is unloaded.
void prepareFork() { registry().prepareFork(); }
void afterForkInParent() { registry().afterForkInParent(); }
void afterForkInChild() { registry().afterForkInChild(); }

// Builds the registry, and at unload or exit shuts it down.

struct Lifetime {
    Lifetime() {
        ::new (static_cast<void*>(registryStorage)) LogManager::Impl();
        detail::registerForkHandlers(&prepareFork, &afterForkInParent, &afterForkInChild);
    }
    ~Lifetime() { registry().shutDown(); }
};

} // namespace

namespace {

// Inline into every query: the guard of the static is one load and a branch.
__attribute__((always_inline)) inline LogManager::Impl& theRegistry() {
    // A function-local static: built by the first call, safely when threads
    // make it together, and destroyed from this module's exit list, which
    // runs when the library is unloaded or the process exits.
    static const Lifetime lifetime;
    (void)lifetime;
    return registry();
}

bool enabledIn(const LogStreamEntry* entry) { return entry != nullptr && entry->stream; }

bool enabledIn(const LogStreamEntry* entry, int level) {
    return entry != nullptr && entry->stream && level <= entry->level;
}

LogStream& streamIn(const LogStreamEntry* entry, LogStream& discard) {
    LogStream* stream = entry != nullptr ? entry->stream.get() : nullptr;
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

const LogStreamEntry* LogManager::Impl::configure(const LogIndex& index) {
    Lock lock(mutex);
    if (closing) return nullptr;
    LogStreamEntry& entry = grow(index.index);
    if (entry.initialised.load(std::memory_order_relaxed)) return &entry;
    const std::string name(index.name);
    const std::string fileName = getFileName(name);
    if (!fileName.empty()) {
        const unsigned int items = getPrefixItems(name);
        const bool lineMode = getLineFlush(name);
        entry.stream = openFile(fileName, lineMode);
        entry.stream->setPrefixItems(items);
    }
    entry.level = getLevel(name);
    entry.initialised.store(true, std::memory_order_release);
    return &entry;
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

boost::shared_ptr<LogStream> LogManager::Impl::openFile(const std::string& fileName, bool lineMode) {
    boost::shared_ptr<LogStream>& stream = openFiles[fileName];
    if (!stream && fileName != "cout") {
        // Another name of a file already open: never opened (and truncated)
        // a second time.
        detail::FileIdentity identity{0, 0};
        if (detail::fileIdentity(fileName, identity)) {
            const auto found = openIdentities.find(identity);
            if (found != openIdentities.end()) stream = found->second;
        }
    }
    if (!stream) {
        stream.reset(new LogStream(fileName));
        streams.push_back(stream->impl);
        const LogFileBuffer* file = stream->impl->fileBuffer.get();
        if (file != nullptr && file->handle().hasIdentity) openIdentities[file->handle().identity] = stream;
        // Not yet published: no writer holds it, so the mode changes here.
        if (lineMode && stream->impl->fileBuffer) stream->impl->fileBuffer->setLineMode();
    } else if (lineMode) {
        stream->impl->requestLineMode();
    }
    return stream;
}

std::vector<LogStream::Impl*> LogManager::Impl::lockEverything(std::vector<boost::recursive_mutex*>& locks) {
    // Streams are added under the registry's lock, which is among the locks
    // taken: once all are held, the list cannot have grown unless it did
    // before the registry's lock was ours, and then we start again.
    for (;;) {
        std::vector<LogStream::Impl*> snapshot;
        {
            Lock lock(mutex);
            snapshot = streams;
        }
        locks.clear();
        for (LogStream::Impl* stream : snapshot)
            locks.push_back(&stream->mutex);
        locks.push_back(&mutex);
        lockAll(locks);
        if (streams.size() == snapshot.size()) return snapshot;
        unlockAll(locks);
    }
}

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
    std::vector<boost::recursive_mutex*> locks;
    for (LogStream::Impl* stream : lockEverything(locks))
        stream->shutDownLocked();
    shutdown.store(true, std::memory_order_release);
    unlockAll(locks);
}

// Before a fork: no lock of the library may be held by a thread the child
// will not have, and no text may sit in a buffer the child inherits (both
// processes would write it).
void LogManager::Impl::prepareFork() noexcept {
    for (LogStream::Impl* stream : lockEverything(forkLocks))
        if (stream->fileBuffer) stream->fileBuffer->writeOut();
}

void LogManager::Impl::afterForkInParent() noexcept { unlockAll(forkLocks); }

// The child's one thread is the forking thread, yet the locks name the
// parent's thread as their owner and cannot be released here: they are made
// anew, free.
namespace {

// The thread sanitizer keeps its own record of each lock, which would still
// say "held" after the lock is made anew.
template <class Mutex>
void makeAnew(Mutex& lock) {
#if defined(__SANITIZE_THREAD__)
    // Taken once by this thread in prepareFork(); released as far as the
    // sanitizer knows, then gone.
    __tsan_mutex_pre_unlock(&lock, 0);
    __tsan_mutex_post_unlock(&lock, 0);
    __tsan_mutex_destroy(&lock, 0);
#endif
    // The construction can only fail for want of resources; the lock then
    // stays as it was, and the child's logging with it.
    try {
        ::new (static_cast<void*>(&lock)) Mutex();
    } catch (...) {
    }
}

} // namespace

void LogManager::Impl::afterForkInChild() noexcept {
    for (LogStream::Impl* stream : streams) {
        makeAnew(stream->mutex);
        if (stream->fileBuffer) stream->fileBuffer->forgetLossesInChild();
    }
    makeAnew(mutex);
    forkLocks.clear();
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
