// SPDX-License-Identifier: Apache-2.0
// Log files that change under a host that goes on logging: rotated by hand,
// by the system's logrotate, or by the host itself through reopenFiles();
// shared with an exec'ed copy of the host or with pre-forked workers; and
// the host's own standard output or error as the destination. Each case runs
// in a child process with a hard time limit (SIGALRM). The host writes
// numbered lines of one fixed form, so that every line can be told whole,
// cut or missing, and counted.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TEV::Logging;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Runs this test program again in place of the calling process, with
// argument; under an emulator (a cross build's tests), through it, whose
// words TEV_TEST_EMULATOR gives separated by "|".
void execSelf(const std::string& argument) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return;
    self[length] = '\0';
    std::vector<std::string> words;
#if defined(TEV_TEST_EMULATOR)
    const std::string emulator = TEV_TEST_EMULATOR;
    for (std::size_t at = 0; at <= emulator.size();) {
        const std::size_t end = std::min(emulator.find('|', at), emulator.size());
        if (end > at) words.push_back(emulator.substr(at, end - at));
        at = end + 1;
    }
#endif
    words.emplace_back(self);
    words.push_back(argument);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
}

} // namespace

namespace {

// ---------------------------------------------------------------- numbered lines

constexpr const char* kFiller = "of a line padded to one fixed length";

std::string numbered(const std::string& tag, long n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07ld", n);
    return tag + ' ' + digits + ' ' + kFiller;
}

// What a file holds: the numbers of its whole lines per tag, in file order,
// the lines that are not whole numbered lines, and the text after its last
// "\n".
struct Numbered {
    std::map<std::string, std::vector<long>> numbers;
    std::map<std::string, std::vector<std::size_t>> where; // the line of each, from 0
    std::vector<std::string> broken;
    std::string tail;
    bool nul = false;

    const std::vector<long>& of(const std::string& tag) const {
        static const std::vector<long> none;
        const auto found = numbers.find(tag);
        return found == numbers.end() ? none : found->second;
    }
};

Numbered parse(const std::string& text) {
    Numbered result;
    result.nul = text.find('\0') != std::string::npos;
    const std::string rest = std::string(" ") + kFiller;
    std::size_t begin = 0;
    std::size_t lineNumber = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1, ++lineNumber) {
        const std::string line = text.substr(begin, end - begin);
        // The stream's prefix is one space: no items, no indentation.
        const std::size_t space = line.find(' ', 1);
        bool whole = line.size() > 1 && line[0] == ' ' && space != std::string::npos &&
                     line.size() == space + 8 + rest.size() && line.compare(space + 8, std::string::npos, rest) == 0;
        for (std::size_t i = space + 1; whole && i < space + 8; ++i)
            whole = line[i] >= '0' && line[i] <= '9';
        if (whole) {
            const std::string tag = line.substr(1, space - 1);
            result.numbers[tag].push_back(std::stol(line.substr(space + 1, 7)));
            result.where[tag].push_back(lineNumber);
        } else {
            result.broken.push_back(line);
        }
    }
    result.tail = text.substr(begin);
    return result;
}

Numbered parseFile(const std::string& path) { return parse(logtest::readFile(path)); }

std::string firstOf(const std::vector<long>& v) { return v.empty() ? "none" : std::to_string(v.front()); }
std::string lastOf(const std::vector<long>& v) { return v.empty() ? "none" : std::to_string(v.back()); }

// Whether numbers is exactly first, first + 1, ..., end - 1.
::testing::AssertionResult isRun(const std::vector<long>& numbers, long first, long end) {
    const long expected = end > first ? end - first : 0;
    if (long(numbers.size()) != expected)
        return ::testing::AssertionFailure()
               << numbers.size() << " lines (" << firstOf(numbers) << " to " << lastOf(numbers) << "), expected "
               << expected << " (" << first << " to " << end - 1 << ")";
    for (long i = 0; i < expected; ++i)
        if (numbers[std::size_t(i)] != first + i)
            return ::testing::AssertionFailure()
                   << "line " << first + i << " expected at position " << i << ", found " << numbers[std::size_t(i)];
    return ::testing::AssertionSuccess();
}

// Whole lines only, each the numbered form, no NUL byte; a copy may end in
// a cut line (the copier read while a write was under way).
::testing::AssertionResult isClean(const Numbered& file, bool mayEndMidLine = false) {
    if (file.nul) return ::testing::AssertionFailure() << "holds a NUL byte";
    if (!file.broken.empty())
        return ::testing::AssertionFailure()
               << file.broken.size() << " broken lines, the first: \"" << file.broken.front() << "\"";
    if (!mayEndMidLine && !file.tail.empty())
        return ::testing::AssertionFailure() << "ends in a cut line: \"" << file.tail << "\"";
    return ::testing::AssertionSuccess();
}

std::vector<long> joined(std::initializer_list<const std::vector<long>*> parts) {
    std::vector<long> all;
    for (const std::vector<long>* part : parts)
        all.insert(all.end(), part->begin(), part->end());
    return all;
}

// ---------------------------------------------------------------- the host's side

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

[[noreturn]] void hostFails(const std::string& why) {
    const std::string text = "host: " + why + "\n";
    (void)!::write(STDERR_FILENO, text.data(), text.size());
    _exit(3);
}

// Numbered lines through the calling order, in bursts a few milliseconds
// apart: about ten thousand lines a second, a write-out every tenth of a
// second or so when buffered.
struct Writer {
    LogManager::LogIndex index;
    std::string tag;
    long next = 0;

    void burst(int count = 20) {
        for (int i = 0; i < count; ++i)
            logtest::writeLine(index, numbered(tag, next++));
    }
    void paced() {
        burst();
        std::this_thread::sleep_for(milliseconds(2));
    }
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What the host tells the test: how many lines it wrote, the first line it
// wrote after the rotation was over, and the first it wrote more than a
// second after that.
struct Facts {
    long total = -1, mark = -1, late = -1;
};

void writeFacts(const logtest::TempDir& dir, const Facts& f) {
    std::ofstream(dir.file("facts")) << f.total << ' ' << f.mark << ' ' << f.late << '\n';
}

Facts readFacts(const logtest::TempDir& dir) {
    Facts f;
    std::ifstream(dir.file("facts")) >> f.total >> f.mark >> f.late;
    return f;
}

// What a rotation returns when the tool it ran failed; an error number
// otherwise, 0 when it succeeded.
constexpr int kToolFailed = 255;

// A process of its own that rotates the file when told to and then says how
// that went: another program, as a rotation tool is. Forked before the host
// queries its channel, so it inherits nothing of the library's.
class Rotator {
public:
    explicit Rotator(const std::function<int()>& rotate) {
        int go[2], done[2];
        if (pipe(go) != 0 || pipe(done) != 0) hostFails("pipe");
        pid = fork();
        if (pid < 0) hostFails("fork");
        if (pid == 0) {
            alarm(30);
            close(go[1]);
            close(done[0]);
            char c;
            if (read(go[0], &c, 1) != 1) _exit(1);
            // Lines keep coming meanwhile.
            std::this_thread::sleep_for(milliseconds(500));
            const unsigned char status = static_cast<unsigned char>(rotate());
            _exit(write(done[1], &status, 1) == 1 ? 0 : 1);
        }
        close(go[0]);
        close(done[1]);
        goFd = go[1];
        doneFd = done[0];
    }
    Rotator(const Rotator&) = delete;
    Rotator& operator=(const Rotator&) = delete;
    ~Rotator() {
        close(goFd);
        close(doneFd);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }

    void start() {
        if (!writeAll(goFd, "g")) hostFails("cannot start the rotation");
    }
    // Whether the rotation is over; a rotation that failed fails the host.
    bool over() {
        pollfd ready{doneFd, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) return false;
        unsigned char status = 0;
        if (read(doneFd, &status, 1) != 1) hostFails("the rotator ended without a word");
        if (status == kToolFailed) hostFails("the rotation tool failed");
        if (status != 0) hostFails("the rotation failed: " + std::string(std::strerror(status)));
        return true;
    }

private:
    pid_t pid = -1;
    int goFd = -1, doneFd = -1;
};

// Writes steadily for three seconds at least; the rotation starts after the
// first 3000 lines (several write-outs in either mode), and the host goes on
// for more than a second after it is over.
Facts logThroughRotation(
    Writer& writer, Rotator& rotator, const std::function<void()>& beforeStart = [] {}) {
    const Clock::time_point start = Clock::now();
    while (writer.next < 3000)
        writer.paced();
    beforeStart();
    rotator.start();
    Facts f;
    Clock::time_point over;
    for (;;) {
        writer.paced();
        if (f.mark < 0 && rotator.over()) {
            over = Clock::now();
            f.mark = writer.next;
        }
        if (f.mark >= 0 && f.late < 0 && secondsSince(over) >= 1.2) f.late = writer.next;
        if (f.late >= 0 && writer.next >= f.late + 100 && secondsSince(start) >= 3) break;
    }
    f.total = writer.next;
    return f;
}

int copyFile(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        close(in);
        return error;
    }
    char block[8192];
    int error = 0;
    for (ssize_t n; (n = read(in, block, sizeof block)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || !writeAll(out, std::string(block, std::size_t(n)))) {
            error = errno != 0 ? errno : EIO;
            break;
        }
    }
    close(in);
    close(out);
    return error;
}

// ---------------------------------------------------------------- rotation by hand

enum class Rotation {
    RenameAndCreate,  // rename(log, log.1), then an empty log
    Deletion,         // unlink(log)
    CopyTruncate,     // log copied to log.1, then emptied
    Reopen,           // the host renames, then calls reopenFiles()
    ReopenAfterQuiet, // the same after a second without a write-out
    ReopenInPlace     // reopenFiles() with nothing rotated
};

struct HandRow {
    const char* id;
    const char* label;
    Rotation rotation;
};

const HandRow handRows[] = {
    {"RenameAndCreate", "rename, then an empty file at the path", Rotation::RenameAndCreate},
    {"Deletion", "the file deleted", Rotation::Deletion},
    {"CopyTruncate", "copied, then truncated", Rotation::CopyTruncate},
    {"Reopen", "renamed by the host, then reopenFiles()", Rotation::Reopen},
    {"ReopenAfterQuiet", "renamed by the host after a quiet second, then reopenFiles()", Rotation::ReopenAfterQuiet},
    {"ReopenInPlace", "reopenFiles() with nothing rotated", Rotation::ReopenInPlace},
};

void PrintTo(const HandRow& row, std::ostream* out) { *out << row.label; }

class HandRotation : public ::testing::TestWithParam<std::tuple<HandRow, bool>> {};

std::string handName(const ::testing::TestParamInfo<HandRotation::ParamType>& info) {
    return std::string(std::get<0>(info.param).id) + (std::get<1>(info.param) ? "_LineMode" : "_Buffered");
}

// The host renames the file itself (or not) and asks the library to reopen
// it: every line written before the call is in the old file, every line after
// it in the new one.
Facts logThroughReopen(Writer& writer, const std::string& log, bool quietFirst, bool renameFirst) {
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < 1.5 || writer.next < 3000)
        writer.paced();
    // Buffered, the last lines wait in the stream meanwhile.
    if (quietFirst) std::this_thread::sleep_for(milliseconds(1200));
    Facts f;
    if (renameFirst && rename(log.c_str(), (log + ".1").c_str()) != 0) hostFails("rename");
    f.mark = f.late = writer.next;
    LogManager::instance().reopenFiles();
    const Clock::time_point reopened = Clock::now();
    while (secondsSince(reopened) < 1.5)
        writer.paced();
    f.total = writer.next;
    return f;
}

TEST_P(HandRotation, EveryLineLandsOnceAndTheHostFollows) {
    const HandRow& row = std::get<0>(GetParam());
    const bool lineMode = std::get<1>(GetParam());
    SCOPED_TRACE(std::string(row.label) + (lineMode ? ", line mode" : ", buffered"));
    logtest::TempDir dir;
    const std::string log = dir.file("host.log"), old = log + ".1", deleted = dir.file("deleted.copy");
    const logtest::Outcome o = logtest::runInChild(dir, [&] {
        const auto rotate = [&]() -> int {
            switch (row.rotation) {
            case Rotation::RenameAndCreate: {
                if (rename(log.c_str(), old.c_str()) != 0) return errno;
                // No O_EXCL: the host may have made it already.
                const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd < 0) return errno;
                close(fd);
                return 0;
            }
            case Rotation::Deletion: return unlink(log.c_str()) == 0 ? 0 : errno;
            case Rotation::CopyTruncate:
                if (const int error = copyFile(log, old)) return error;
                return truncate(log.c_str(), 0) == 0 ? 0 : errno;
            default: return EINVAL;
            }
        };
        const bool byHost = row.rotation == Rotation::Reopen || row.rotation == Rotation::ReopenAfterQuiet ||
                            row.rotation == Rotation::ReopenInPlace;
        std::unique_ptr<Rotator> rotator(byHost ? nullptr : new Rotator(rotate));
        Writer writer{
            logtest::channel(100, "TEVT_ROTATE", {log.c_str(), nullptr, nullptr, lineMode ? "line" : nullptr}),
            "line"};
        if (byHost) {
            writeFacts(dir, logThroughReopen(writer, log, row.rotation == Rotation::ReopenAfterQuiet,
                                             row.rotation != Rotation::ReopenInPlace));
            return;
        }
        // What reaches the deleted file stays readable through a descriptor
        // of the host's own.
        int held = -1;
        const Facts f = logThroughRotation(writer, *rotator, [&] {
            if (row.rotation == Rotation::Deletion && (held = open(log.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
                hostFails("cannot open the log");
        });
        writeFacts(dir, f);
        // Every write-out from a second after the deletion on goes to the new
        // file: the deleted one is complete.
        if (held >= 0) {
            std::string text;
            char block[8192];
            for (ssize_t n; (n = read(held, block, sizeof block)) > 0;)
                text.append(block, std::size_t(n));
            std::ofstream(deleted, std::ios::binary) << text;
        }
    });
    ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
    const Facts f = readFacts(dir);
    ASSERT_GT(f.total, 3000) << "the host wrote too few lines";
    if (row.rotation == Rotation::ReopenInPlace) {
        // Opened again without being emptied.
        const Numbered file = parseFile(log);
        EXPECT_TRUE(isClean(file));
        EXPECT_TRUE(isRun(file.of("line"), 0, f.total));
        EXPECT_FALSE(std::filesystem::exists(old));
        return;
    }
    const Numbered before = parseFile(row.rotation == Rotation::Deletion ? deleted : old), after = parseFile(log);
    const std::vector<long>&a = before.of("line"), &b = after.of("line");
    EXPECT_TRUE(isClean(before, row.rotation == Rotation::CopyTruncate)) << "in the old file";
    EXPECT_TRUE(isClean(after)) << "in the file at the path";
    EXPECT_FALSE(a.empty()) << "nothing reached the file before the rotation";
    ASSERT_FALSE(b.empty()) << "nothing reached the file at the path after the rotation";
    switch (row.rotation) {
    case Rotation::RenameAndCreate:
    case Rotation::Deletion:
        // Every line in one of the two files, the old one first; from a
        // second after the rotation on, every line in the new one.
        EXPECT_TRUE(isRun(joined({&a, &b}), 0, f.total));
        EXPECT_LE(b.front(), f.late) << "lines written more than a second after the rotation went to the old file";
        break;
    case Rotation::CopyTruncate:
        // Lost: what was written between the copy and the truncation, one
        // run; every line after the truncation is in the file.
        EXPECT_TRUE(isRun(a, 0, long(a.size()))) << "in the copy";
        EXPECT_TRUE(isRun(b, b.front(), f.total)) << "in the file at the path";
        EXPECT_GT(b.front(), a.empty() ? -1 : a.back()) << "a line in both files";
        EXPECT_LE(b.front(), f.mark) << "lines written after the truncation are missing";
        break;
    default:
        EXPECT_TRUE(isRun(a, 0, f.mark)) << "in the renamed file, which holds every line written before the call";
        EXPECT_TRUE(isRun(b, f.mark, f.total)) << "in the new file, which holds every line written after the call";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HandRotation, ::testing::Combine(::testing::ValuesIn(handRows), ::testing::Bool()),
                         handName);

// ---------------------------------------------------------------- logrotate

// The system's logrotate, which may not be on the search path of a user
// other than root.
std::string findLogrotate() {
    const char* path = std::getenv("PATH");
    std::istringstream directories(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string candidate = directory + "/logrotate";
        if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

// Runs logrotate forced on config, its output added to output.
int runLogrotate(const std::string& tool, const std::string& state, const std::string& config,
                 const std::string& output) {
    const pid_t child = fork();
    if (child < 0) return errno;
    if (child == 0) {
        alarm(20);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0) _exit(126);
        execl(tool.c_str(), "logrotate", "-v", "-f", "-s", state.c_str(), config.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return errno;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kToolFailed;
}

struct LogrotateRow {
    const char* id;
    const char* directive;
};

const LogrotateRow logrotateRows[] = {{"Create", "create"}, {"CopyTruncate", "copytruncate"}};

void PrintTo(const LogrotateRow& row, std::ostream* out) { *out << row.directive; }

class Logrotate : public ::testing::TestWithParam<LogrotateRow> {};

// Two forced rotations 1.3 s apart while the host logs in line mode, as a
// cron job or an administrator would force them.
TEST_P(Logrotate, TwoForcedRotationsWhileTheHostLogs) {
    const LogrotateRow& row = GetParam();
    const std::string tool = findLogrotate();
    ASSERT_FALSE(tool.empty()) << "logrotate is not installed; this test needs Debian's logrotate package";
    logtest::TempDir dir;
    // logrotate refuses a directory that others may write to.
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    const std::string log = dir.file("app.log"), config = dir.file("logrotate.conf");
    const std::string state = dir.file("logrotate.state"), output = dir.file("logrotate.out");
    std::ofstream(config) << '"' << log << "\" {\n    " << row.directive
                          << "\n    rotate 5\n    missingok\n    nocompress\n}\n";
    ASSERT_EQ(chmod(config.c_str(), 0644), 0);
    const logtest::Outcome o = logtest::runInChild(dir, [&] {
        Rotator rotator([&] {
            if (const int error = runLogrotate(tool, state, config, output)) return error;
            std::this_thread::sleep_for(milliseconds(1300));
            return runLogrotate(tool, state, config, output);
        });
        Writer writer{logtest::channel(110, "TEVT_LOGROTATE", {log.c_str(), nullptr, nullptr, "line"}), "line"};
        writeFacts(dir, logThroughRotation(writer, rotator));
    });
    ASSERT_TRUE(logtest::exitedCleanly(o)) << o << "; logrotate said:\n" << logtest::readFile(output);
    const Facts f = readFacts(dir);
    ASSERT_GT(f.total, 3000) << "the host wrote too few lines";
    ASSERT_TRUE(std::filesystem::exists(log + ".2")) << "two rotations leave two old files; logrotate said:\n"
                                                     << logtest::readFile(output);
    const bool copies = std::strcmp(row.directive, "copytruncate") == 0;
    const Numbered first = parseFile(log + ".2"), second = parseFile(log + ".1"), current = parseFile(log);
    const std::vector<long>&a = first.of("line"), &b = second.of("line"), &c = current.of("line");
    // A copy may end in a line that was being written while logrotate read.
    EXPECT_TRUE(isClean(first, copies)) << "in app.log.2";
    EXPECT_TRUE(isClean(second, copies)) << "in app.log.1";
    EXPECT_TRUE(isClean(current)) << "in app.log";
    EXPECT_FALSE(a.empty()) << "nothing reached the file before the first rotation";
    ASSERT_FALSE(c.empty()) << "nothing reached app.log after the rotations";
    if (!copies) {
        // Renamed twice: every line in exactly one file, oldest first.
        EXPECT_TRUE(isRun(joined({&a, &b, &c}), 0, f.total));
        EXPECT_LE(c.front(), f.late) << "lines written more than a second after the rotations went to an old file";
        return;
    }
    // Copied and truncated twice: each file one run, in order, so that what
    // is missing is at most one run per rotation (written between a copy and
    // its truncation); every line after the second truncation is in app.log.
    EXPECT_TRUE(isRun(a, 0, long(a.size()))) << "in app.log.2";
    if (!b.empty()) {
        EXPECT_TRUE(isRun(b, b.front(), b.front() + long(b.size()))) << "in app.log.1";
        EXPECT_GT(b.front(), a.empty() ? -1 : a.back()) << "a line in app.log.2 and app.log.1";
    }
    EXPECT_TRUE(isRun(c, c.front(), f.total)) << "in app.log";
    EXPECT_GT(c.front(), b.empty() ? (a.empty() ? -1 : a.back()) : b.back()) << "a line in an old file and app.log";
    EXPECT_LE(c.front(), f.mark) << "lines written after the second truncation are missing";
}

INSTANTIATE_TEST_SUITE_P(Rows, Logrotate, ::testing::ValuesIn(logrotateRows),
                         [](const ::testing::TestParamInfo<LogrotateRow>& info) { return info.param.id; });

// ---------------------------------------------------------------- several processes, one file

// Set in the exec'ed copy of the host: the descriptor on which it says that
// it opened the file.
constexpr const char* kExecedReadyVariable = "TEVT_EXECED_COPY_READY_FD";
constexpr long kExecedLines = 3000;
const LogManager::LogIndex sharedChannel{120, "TEVT_SHARED"};

struct SharingRow {
    const char* id;
    const char* append;
    bool lineMode;
};

const SharingRow sharingRows[] = {{"Emptied_Buffered", nullptr, false},
                                  {"Emptied_LineMode", nullptr, true},
                                  {"Appended_Buffered", "1", false},
                                  {"Appended_LineMode", "1", true}};

void PrintTo(const SharingRow& row, std::ostream* out) { *out << row.id; }

class ExecedCopy : public ::testing::TestWithParam<SharingRow> {};

// The copy's part: the channel's variables are the host's, inherited.
void execedCopyLogs(int ready) {
    ASSERT_TRUE(LogManager::instance().isEnabled(sharedChannel));
    ASSERT_TRUE(writeAll(ready, "o"));
    close(ready);
    Writer writer{sharedChannel, "child"};
    while (writer.next < kExecedLines) {
        writer.burst(30);
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// The host starts a copy of itself (this test, run again with the host's
// environment) while it goes on logging to the same file.
TEST_P(ExecedCopy, BothProcessesLogToOneFile) {
    const SharingRow& row = GetParam();
    if (const char* ready = std::getenv(kExecedReadyVariable)) {
        execedCopyLogs(std::atoi(ready));
        return;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    logtest::TempDir dir;
    const std::string log = dir.file("shared.log"), output = dir.file("copy.out");
    const logtest::Outcome o = logtest::runInChild(dir, [&] {
        logtest::channel(0, sharedChannel.name,
                         {log.c_str(), nullptr, nullptr, row.lineMode ? "line" : nullptr, row.append});
        Writer writer{sharedChannel, "parent"};
        while (writer.next < 3000)
            writer.burst();
        int ready[2];
        if (pipe(ready) != 0 || fcntl(ready[0], F_SETFD, FD_CLOEXEC) != 0) hostFails("pipe");
        const pid_t copy = fork();
        if (copy < 0) hostFails("fork");
        if (copy == 0) {
            alarm(30);
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0) _exit(126);
            setenv(kExecedReadyVariable, std::to_string(ready[1]).c_str(), 1);
            execSelf(filter);
            _exit(127);
        }
        close(ready[1]);
        Facts f;
        int status = 0;
        bool ended = false;
        for (;;) {
            writer.paced();
            pollfd said{ready[0], POLLIN, 0};
            if (f.mark < 0 && poll(&said, 1, 0) > 0) {
                char c;
                if (read(ready[0], &c, 1) != 1) hostFails("the copy ended before it opened the file");
                f.mark = writer.next;
            }
            if (!ended && waitpid(copy, &status, WNOHANG) == copy) {
                ended = true;
                f.late = writer.next;
            }
            if (ended && writer.next >= f.late + 200) break;
        }
        if (f.mark < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) hostFails("the exec'ed copy failed");
        f.total = writer.next;
        writeFacts(dir, f);
    });
    ASSERT_TRUE(logtest::exitedCleanly(o)) << o << "; the copy said:\n" << logtest::readFile(output);
    const Facts f = readFacts(dir);
    const Numbered file = parseFile(log);
    const std::vector<long>&parent = file.of("parent"), &child = file.of("child");
    EXPECT_TRUE(isClean(file));
    EXPECT_EQ(file.numbers.size(), 2u) << "lines of another tag";
    EXPECT_TRUE(isRun(child, 0, kExecedLines)) << "the copy's lines";
    if (row.append != nullptr) {
        EXPECT_TRUE(isRun(parent, 0, f.total)) << "the host's lines";
        return;
    }
    // The copy's open emptied the file; every line written after it stays.
    ASSERT_FALSE(parent.empty()) << "none of the host's lines is left";
    EXPECT_GT(parent.front(), 0) << "the copy's open did not empty the file";
    EXPECT_LE(parent.front(), f.mark) << "the host's lines written after the copy opened the file are missing";
    EXPECT_TRUE(isRun(parent, parent.front(), f.total)) << "the host's lines";
}

INSTANTIATE_TEST_SUITE_P(Rows, ExecedCopy, ::testing::ValuesIn(sharingRows),
                         [](const ::testing::TestParamInfo<SharingRow>& info) { return info.param.id; });

// A host that forks its workers before it ever asks about the channel: each
// worker configures it and opens the file itself, half of them in line mode.
TEST(SharedFile, PreForkedWorkersEachOpenTheFile) {
    struct Row {
        const char* label;
        const char* append;
    };
    const Row rows[] = {{"_APPEND=1", "1"}, {"no _APPEND: each open empties the file", nullptr}};
    constexpr int workers = 10;
    constexpr long linesEach = 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logtest::TempDir dir;
        const std::string log = dir.file("workers.log");
        const logtest::Outcome o = logtest::runInChild(dir, [&] {
            const LogManager::LogIndex index = logtest::channel(130, "TEVT_WORKERS",
                                                                {log.c_str(), nullptr, nullptr, nullptr, row.append});
            int start[2];
            if (pipe(start) != 0) hostFails("pipe");
            std::vector<pid_t> pids;
            for (int w = 0; w < workers; ++w) {
                const pid_t pid = fork();
                if (pid < 0) hostFails("fork");
                if (pid == 0) {
                    alarm(30);
                    close(start[1]);
                    char c;
                    if (read(start[0], &c, 1) != 0) _exit(4); // all start at the close
                    if (w % 2 == 0) setenv("TEVT_WORKERS_FLUSH", "line", 1);
                    Writer writer{index, "w" + std::to_string(w)};
                    while (writer.next < linesEach)
                        writer.burst();
                    std::exit(0);
                }
                pids.push_back(pid);
            }
            close(start[1]);
            for (const pid_t pid : pids) {
                int status = 0;
                if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    hostFails("a worker failed");
            }
        });
        ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
        const Numbered file = parseFile(log);
        EXPECT_TRUE(isClean(file));
        EXPECT_LE(file.numbers.size(), std::size_t(workers)) << "lines of another tag";
        int whole = 0;
        for (int w = 0; w < workers; ++w) {
            const std::vector<long>& lines = file.of("w" + std::to_string(w));
            SCOPED_TRACE("worker " + std::to_string(w));
            whole += long(lines.size()) == linesEach;
            if (row.append != nullptr) {
                EXPECT_TRUE(isRun(lines, 0, linesEach));
            } else if (!lines.empty()) {
                // What a later worker's open did not empty: its last lines.
                EXPECT_TRUE(isRun(lines, lines.front(), linesEach));
            }
        }
        // The last worker to open the file lost nothing.
        EXPECT_GE(whole, 1);
    }
}

// ---------------------------------------------------------------- the host's own output

// A line as a message shows it: NUL bytes visible, at most 80 characters.
std::string shown(const std::string& line) {
    std::string text;
    for (const char c : line.substr(0, 80))
        text += c == '\0' ? std::string("\\0") : std::string(1, c);
    return line.size() > 80 ? text + "..." : text;
}

// The first line where actual and expected differ.
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    const std::vector<std::string> a = logtest::lines(actual), e = logtest::lines(expected);
    std::size_t i = 0;
    while (i < a.size() && i < e.size() && a[i] == e[i])
        ++i;
    return ::testing::AssertionFailure()
           << a.size() << " lines, expected " << e.size() << "; line " << i + 1 << " is \""
           << (i < a.size() ? shown(a[i]) : "(none)") << "\", expected \"" << (i < e.size() ? shown(e[i]) : "(none)")
           << "\"" << (actual.find('\0') != std::string::npos ? "; it holds a NUL byte" : "");
}

struct OwnStream {
    const char* label;
    int stream;
    const char* destination; // null: the file's own path
};

// 2000 logged lines, about 100 KB: buffered, one write-out comes while the
// host still writes, another at the exit.
constexpr long kEarlier = 20, kLater = 100, kLoggedEach = 20;

// The host's standard output (or error) goes to a file that already holds
// the host's earlier text, as after "host > file" or "host >> file"; the
// channel names that stream or its file, and the host goes on writing to
// the stream itself between the lines it logs.
void logBesideTheHost(const OwnStream& row, bool appending, bool append, bool lineMode, unsigned index) {
    SCOPED_TRACE(std::string(row.label) + (appending ? ", >>" : ", >") + (append ? ", _APPEND=1" : "") +
                 (lineMode ? ", line mode" : ", buffered"));
    logtest::TempDir dir;
    const std::string file = dir.file("host.out");
    const logtest::Outcome o = logtest::runInChild(dir, [&] {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | (appending ? O_APPEND : O_TRUNC), 0644);
        if (fd < 0 || dup2(fd, row.stream) < 0) hostFails("cannot redirect the stream");
        close(fd);
        for (long i = 0; i < kEarlier; ++i)
            if (!writeAll(row.stream, " " + numbered("earlier", i) + "\n")) _exit(4);
        const char* destination = row.destination != nullptr ? row.destination : file.c_str();
        const LogManager::LogIndex channel = logtest::channel(
            index, "TEVT_OWN", {destination, nullptr, nullptr, lineMode ? "line" : nullptr, append ? "1" : nullptr});
        for (long i = 0; i < kLater; ++i) {
            if (!writeAll(row.stream, " " + numbered("later", i) + "\n")) _exit(5);
            for (long k = 0; k < kLoggedEach; ++k)
                logtest::writeLine(channel, numbered("log", i * kLoggedEach + k));
        }
    });
    ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
    const std::string text = logtest::readFile(file);
    std::string before;
    for (long i = 0; i < kEarlier; ++i)
        before += " " + numbered("earlier", i) + "\n";
    if (lineMode) {
        // Each logged line reaches the stream before the host goes on.
        std::string expected = before;
        for (long i = 0; i < kLater; ++i) {
            expected += " " + numbered("later", i) + "\n";
            for (long k = 0; k < kLoggedEach; ++k)
                expected += " " + numbered("log", i * kLoggedEach + k) + "\n";
        }
        EXPECT_TRUE(sameText(text, expected));
        return;
    }
    // Buffered, logged lines come later than the host's own, never before
    // the host's text that preceded them.
    EXPECT_EQ(text.compare(0, before.size(), before), 0) << "the earlier text is gone";
    const Numbered n = parse(text);
    EXPECT_TRUE(isClean(n));
    EXPECT_EQ(n.numbers.size(), 3u) << "lines of another tag";
    EXPECT_TRUE(isRun(n.of("earlier"), 0, kEarlier));
    EXPECT_TRUE(isRun(n.of("later"), 0, kLater)) << "the host's later text";
    ASSERT_TRUE(isRun(n.of("log"), 0, kLater * kLoggedEach)) << "the logged lines";
    for (long i = 0; i < kLater * kLoggedEach; ++i)
        ASSERT_GT(n.where.at("log")[std::size_t(i)], n.where.at("later")[std::size_t(i / kLoggedEach)])
            << "logged line " << i << " came before the host's text written before it";
}

// Each stream opened as "> file" and as ">> file", with and without
// _APPEND, buffered and in line mode.
TEST(HostOutput, TheLogJoinsTheHostsStreamWithoutOverwritingIt) {
    const OwnStream rows[] = {
        {"/dev/stdout", STDOUT_FILENO, "/dev/stdout"},
        {"/proc/self/fd/1", STDOUT_FILENO, "/proc/self/fd/1"},
        {"standard output's file by its path", STDOUT_FILENO, nullptr},
        {"/dev/stderr", STDERR_FILENO, "/dev/stderr"},
        {"/proc/self/fd/2", STDERR_FILENO, "/proc/self/fd/2"},
        {"standard error's file by its path", STDERR_FILENO, nullptr},
    };
    unsigned index = 140;
    for (const OwnStream& row : rows)
        for (const bool appending : {false, true})
            for (const bool append : {false, true})
                for (const bool lineMode : {false, true})
                    logBesideTheHost(row, appending, append, lineMode, index++);
}

} // namespace
