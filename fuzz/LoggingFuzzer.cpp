// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the logging configuration: arbitrary "_LEVEL" and
// "_PREFIX" texts and destination names through the registry, then one
// traced function on the channel. Checked: no crash, the level as atoi reads
// it (saturated to the range of int, the lowest int when unset), the prefix
// items from the ";"-separated pieces (first word of each, exact
// "datetime" and "threadid"), the destination (unset or empty disables the
// channel, "cout" is standard output, anything else a file that is created),
// the trace lines and their indentation, and that a channel's configuration
// never changes once read.
//
// Every input gives the same result whatever inputs the process ran before,
// so that a saved crash input reproduces by itself:
// - The registry reads a channel's variables once per channel number, so
//   every input configures a fresh number, and a file destination of its own
//   (a fuzzed name becomes one path component, '/' and NUL replaced, after
//   the channel's number). Streams of one destination are shared and their
//   prefix items are the union over their channels: the registry's one
//   standard-output stream carries both items from the start, through a
//   channel configured before any input.
// - That part runs while the process has fresh numbers (kFreshChannels,
//   about 100 MB of table) and, for a file, open files (kMaxFiles; each stays
//   open for the registry's life) left. Every input then also drives one of
//   two channels configured before any input, one on standard output, one
//   on a file, which keep their configuration whatever the input sets.
// The fuzzer reads a stream's items back through a copy of its inserter.

#include "FuzzSupport.h"

#include <tev_core.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace TEV::Logging;
using fuzz::fail;

namespace {

constexpr unsigned int kFreshChannels = 1u << 22;
constexpr std::size_t kMaxFiles = 256;
// Channels configured before any input: on standard output and on a file,
// with both prefix items and this level.
constexpr unsigned int kFixedStandardOutput = 0, kFixedFile = 1;
constexpr int kFixedLevel = 7;
const char* const kChannelName = "FUZZ";

// ---------------------------------------------------------------- reference parsing

// atoi's reading, saturated: C-locale white space, a sign, decimal digits.
int referenceLevel(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value <= 1LL << 32) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The items of a prefix text: per ";"-separated piece, the first run of
// characters other than space and tab.
unsigned int referenceItems(const std::string& text) {
    unsigned int items = 0;
    std::string word;
    bool inWord = false, wordDone = false;
    const auto endPiece = [&] {
        if (word == "datetime") items |= 1u;
        if (word == "threadid") items |= 2u;
        word.clear();
        inWord = wordDone = false;
    };
    for (char c : text) {
        if (c == ';') {
            endPiece();
        } else if (c == ' ' || c == '\t') {
            if (inWord) wordDone = true;
        } else if (!wordDone) {
            inWord = true;
            word += c;
        }
    }
    endPiece();
    return items;
}

// ---------------------------------------------------------------- environment

// One variable, set with putenv on a string this object owns, so that the
// C library keeps no copy of every value ever set.
class Variable {
public:
    explicit Variable(std::string name) : name_(std::move(name)) {}
    void set(const std::string& value) {
        std::unique_ptr<char[]> entry(new char[name_.size() + 1 + value.size() + 1]);
        const std::string text = name_ + "=" + value;
        std::copy(text.c_str(), text.c_str() + text.size() + 1, entry.get());
        if (putenv(entry.get()) != 0) fail("putenv " + name_);
        current_ = std::move(entry); // the old entry is out of the environment now
    }
    void unset() {
        unsetenv(name_.c_str());
        current_.reset();
    }

private:
    std::string name_;
    std::unique_ptr<char[]> current_;
};

// ---------------------------------------------------------------- process state

struct Destination {
    std::string text; // the "_LOG" value
    unsigned int items = 0;
};

struct ChannelModel {
    int destination = -1; // index into destinations, -1: disabled
    int level = 0;
};

struct State {
    std::string directory;
    std::stringbuf* standardOutput = nullptr;
    Variable log{std::string(kChannelName) + "_LOG"};
    Variable level{std::string(kChannelName) + "_LEVEL"};
    Variable prefix{std::string(kChannelName) + "_PREFIX"};
    std::vector<Destination> destinations;
    std::map<std::string, int> byText;
    std::size_t files = 0;
    std::vector<ChannelModel> channels;
    std::string threadText;
};

State* gState = nullptr;

void removeDirectory() {
    // Runs after the registry has closed its files: registered before the
    // first query, so it comes later in the exit list.
    std::error_code ignored;
    std::filesystem::remove_all(gState->directory, ignored);
}

int destinationIndex(const std::string& text) {
    const auto found = gState->byText.find(text);
    if (found != gState->byText.end()) return found->second;
    const int index = static_cast<int>(gState->destinations.size());
    gState->destinations.push_back({text, 0});
    gState->byText.emplace(text, index);
    return index;
}

// A fuzzed name as one component of a path in the directory, after the
// number of the channel, so that no other input's channel shares it.
std::string fileFor(std::string name, unsigned int number) {
    if (name.size() > 200) name.resize(200);
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    ++gState->files;
    return gState->directory + "/" + std::to_string(number) + "-" + name;
}

// ---------------------------------------------------------------- checks

bool isDateText(const std::string& s, std::size_t at) {
    // "YYYY/MM/DD hh:mm:ss"
    static const char shape[] = "dddd/dd/dd dd:dd:dd";
    if (s.size() < at + 19) return false;
    for (std::size_t i = 0; i < 19; ++i) {
        const char c = s[at + i];
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) return false;
    }
    return true;
}

// Whether text is one line made of the prefix for items, the indentation
// space, then body; returns the length of the prefix matched or 0.
bool isLine(const std::string& text, std::size_t& at, unsigned int items, const std::string& body) {
    std::size_t p = at;
    if (items & 2u) {
        if (text.compare(p, gState->threadText.size() + 1, gState->threadText + " ") != 0) return false;
        p += gState->threadText.size() + 1;
    }
    if (items & 1u) {
        if (!isDateText(text, p) || text.compare(p + 19, 1, " ") != 0) return false;
        p += 20;
    }
    const std::string rest = " " + body + "\n";
    if (text.compare(p, rest.size(), rest) != 0) return false;
    at = p + rest.size();
    return true;
}

// The stream's prefix items, read through a copy of its inserter: the copy
// is at the start of a line and writes the prefix before a character.
void checkItems(LogStream& stream, unsigned int expected, const std::string& what) {
    auto* filter = dynamic_cast<FilteringOStream<LoggingInserter>*>(&stream.ostr());
    if (filter == nullptr) fail(what + ": ostr() is not the filtering stream");
    LoggingInserter probe(filter->inserter());
    std::stringbuf out;
    probe(out, 'x');
    std::size_t at = 0;
    const std::string text = out.str() + "\n";
    if (!isLine(text, at, expected, "x") || at != text.size())
        fail(what + ": prefix \"" + out.str() + "\", expected items " + std::to_string(expected));
}

void checkQueries(const LogManager::LogIndex& index, bool enabled, int level, int queryLevel,
                  const std::string& what) {
    LogManager& registry = LogManager::instance();
    if (registry.isEnabled(index) != enabled) fail(what + ": isEnabled is " + std::to_string(!enabled));
    std::vector<int> levels = {queryLevel, level, INT_MIN, INT_MAX, 0};
    if (level < INT_MAX) levels.push_back(level + 1);
    if (level > INT_MIN) levels.push_back(level - 1);
    for (int l : levels) {
        if (registry.isEnabled(l, index) != (enabled && l <= level))
            fail(what + ": isEnabled(" + std::to_string(l) + ") with level " + std::to_string(level));
    }
}

// One traced function; on standard output its two lines are checked.
void traceOnce(const LogManager::LogIndex& index, bool levelled, int loggerLevel, bool writes, int destination,
               const std::string& what) {
    LogManager& registry = LogManager::instance();
    LogStream& stream = registry.getLogStream(index);
    gState->standardOutput->str(std::string());
    {
        std::unique_ptr<FunctionLogger> logger(levelled ? new FunctionLogger("Fuzz", "trace", loggerLevel, index)
                                                        : new FunctionLogger("Fuzz", "trace", index));
        if (writes && stream.getIndent() != 2) fail(what + ": indentation inside the trace");
        if (!writes && destination >= 0 && stream.getIndent() != 0) fail(what + ": a silent logger indented");
    }
    if (destination >= 0 && stream.getIndent() != 0) fail(what + ": indentation after the trace");
    const std::string out = gState->standardOutput->str();
    const bool toStandardOutput = destination >= 0 && gState->destinations[destination].text == "cout";
    if (!toStandardOutput) {
        if (!out.empty()) fail(what + ": unexpected standard output");
        return;
    }
    const unsigned int items = gState->destinations[destination].items;
    std::size_t at = 0;
    const bool ok = writes ? isLine(out, at, items, "Enter Fuzz::trace") &&
                                 isLine(out, at, items, "Exit  Fuzz::trace") && at == out.size()
                           : out.empty();
    if (!ok) fail(what + ": standard output \"" + out + "\"");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gState = new State;
    std::string pattern = (std::filesystem::temp_directory_path() / "tev_fuzz_log_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary directory");
    gState->directory = pattern;
    std::atexit(removeDirectory);
    // The registry's "cout" stream binds to std::cout's buffer when it is
    // made; from here on that is this string buffer.
    gState->standardOutput = new std::stringbuf;
    std::cout.rdbuf(gState->standardOutput);
    gState->threadText = TEV::ThreadID().asString();
    gState->channels.reserve(1024);
    // The two fixed channels, before any input.
    const std::string fixedFile = gState->directory + "/fixed.log";
    for (const auto& [number, destination] :
         {std::pair<unsigned int, std::string>{kFixedStandardOutput, "cout"}, {kFixedFile, fixedFile}}) {
        gState->log.set(destination);
        gState->level.set(std::to_string(kFixedLevel));
        gState->prefix.set("datetime;threadid");
        ChannelModel model;
        model.destination = destinationIndex(destination);
        model.level = kFixedLevel;
        gState->destinations[model.destination].items = 3u;
        gState->channels.push_back(model);
        if (!LogManager::instance().isEnabled({number, kChannelName})) fail("a fixed channel is disabled");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(data, size);
    const std::uint8_t flags = in.byte();
    const int queryLevel = static_cast<int>(in.u32());
    const int loggerLevel = static_cast<int>(in.u32());
    const auto cText = [](std::string s) { return s.substr(0, s.find('\0')); }; // environment values are C texts
    const std::string levelText = cText(in.shortText());
    const std::string prefixText = cText(in.shortText());
    const std::string nameText = in.shortText();

    const unsigned int kind = flags & 3u; // unset, empty, "cout", a file
    const bool levelSet = flags & 4u, prefixSet = flags & 8u, levelled = flags & 16u;
    LogManager& registry = LogManager::instance();

    if (gState->channels.size() < kFreshChannels && (kind != 3 || gState->files < kMaxFiles)) {
        const unsigned int number = static_cast<unsigned int>(gState->channels.size());
        const LogManager::LogIndex index{number, kChannelName};
        ChannelModel model;
        std::string destinationText;
        if (kind == 2) destinationText = "cout";
        if (kind == 3) destinationText = fileFor(nameText, number);
        if (kind == 0)
            gState->log.unset();
        else
            gState->log.set(destinationText);
        if (levelSet)
            gState->level.set(levelText);
        else
            gState->level.unset();
        if (prefixSet)
            gState->prefix.set(prefixText);
        else
            gState->prefix.unset();
        model.level = levelSet ? referenceLevel(levelText) : INT_MIN;
        if (!destinationText.empty()) {
            model.destination = destinationIndex(destinationText);
            gState->destinations[model.destination].items |= prefixSet ? referenceItems(prefixText) : 0u;
        }
        gState->channels.push_back(model);

        const std::string what = "channel " + std::to_string(number) + " level \"" + levelText + "\" prefix \"" +
                                 prefixText + "\" destination \"" + destinationText + "\"";
        const bool enabled = model.destination >= 0;
        checkQueries(index, enabled, model.level, queryLevel, what);
        if (kind == 3) {
            struct stat st;
            if (stat(destinationText.c_str(), &st) != 0) fail(what + ": the file was not created");
        }
        // Read once: a changed environment is not seen again.
        gState->log.set("cout");
        gState->level.set("12345");
        gState->prefix.set("datetime;threadid");
        checkQueries(index, enabled, model.level, queryLevel, what + " (after a change)");

        const bool writes = enabled && (!levelled || loggerLevel <= model.level);
        if (enabled) checkItems(registry.getLogStream(index), gState->destinations[model.destination].items, what);
        traceOnce(index, levelled, loggerLevel, writes, model.destination, what);
    }

    // A fixed channel keeps its configuration whatever the environment says now.
    const unsigned int number = (flags & 32u) != 0 ? kFixedFile : kFixedStandardOutput;
    const ChannelModel& model = gState->channels[number];
    const LogManager::LogIndex index{number, kChannelName};
    gState->log.set(kind == 2 ? std::string("cout") : gState->directory + "/late");
    gState->level.set(levelText);
    gState->prefix.set(prefixText);
    const std::string what = "configured channel " + std::to_string(number);
    const bool enabled = model.destination >= 0;
    checkQueries(index, enabled, model.level, queryLevel, what);
    if (enabled) checkItems(registry.getLogStream(index), gState->destinations[model.destination].items, what);
    traceOnce(index, levelled, loggerLevel, enabled && (!levelled || loggerLevel <= model.level), model.destination,
              what);
    return 0;
}
