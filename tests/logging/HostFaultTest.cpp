// SPDX-License-Identifier: Apache-2.0
// What a hostile but realistic host does around the logging: it forks while
// other threads make their first queries, forks while its log pipe's reader
// has stopped reading, logs from a signal handler, runs privileged with a
// user's variables, follows a link a user planted, and mistypes its
// variables. Each case runs in a child process with a time limit.

#include "support/LogTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TEV::Logging;

// Fewer rounds where every fork and line costs far more: under the
// sanitizers' run times (a fork copies their shadow memory's page tables) and
// under an emulator.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(TEV_TEST_EMULATED)
constexpr bool kSlowRounds = true;
#else
constexpr bool kSlowRounds = false;
#endif

// Allocations made slow for a while, the library's too: the registry then
// takes milliseconds to make, and a fork surely comes while it is made.
namespace {
std::atomic<bool> slowAllocations{false};
} // namespace

void* operator new(std::size_t size) {
    if (slowAllocations.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// Not inlined: g++ would otherwise see free() meet a pointer from operator
// new in a caller and warn of a mismatch that is not there.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Waits for a child up to limit seconds; false when it had not ended by
// then (it is then killed).
bool waitLimited(pid_t child, int& status, unsigned limit) {
    for (unsigned milliseconds = 0; milliseconds < limit * 1000; ++milliseconds) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done < 0 && errno != EINTR) return false;
        usleep(1000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

bool endedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Standard error of the calling process, from now on, into path.
void standardErrorTo(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(90);
    close(fd);
}

} // namespace

// ---------------------------------------------------------------- fork

// Threads make the process's first logging calls, and so create the
// registry, while the main thread forks at once: every child logs and ends,
// none waits on a lock or a guard that a thread it does not have held.
TEST(HostFaults, ForkWhileOtherThreadsMakeTheFirstQueries) {
    constexpr int processes = kSlowRounds ? 3 : 40, threads = 8, forks = kSlowRounds ? 6 : 25;
    for (int run = 0; run < processes; ++run) {
        SCOPED_TRACE("fresh process " + std::to_string(run));
        logtest::TempDir dir;
        const std::string file = dir.file("storm.log");
        const logtest::Outcome o = logtest::runInChild(
            dir,
            [&] {
                // Appending: a child that opens the file first does not have
                // its line emptied away by the parent's open.
                logtest::channel(0, "TEVT_STORM", {file.c_str(), nullptr, nullptr, "line", "1"});
                // Every text made before the threads start: a child forked
                // while another thread allocates may find a heap that is not
                // fork-safe (the address sanitizer's) locked for good.
                std::vector<std::vector<std::string>> names(threads);
                std::vector<std::string> lines, childLines;
                for (int t = 0; t < threads; ++t) {
                    for (int k = 0; k < 50; ++k)
                        names[t].push_back("TEVT_STORM_" + std::to_string(t) + "_" + std::to_string(k));
                    lines.push_back("writer " + std::to_string(t));
                }
                for (int f = 0; f < forks; ++f)
                    childLines.push_back("child " + std::to_string(f));
                std::atomic<bool> go{false}, stop{false};
                std::vector<std::thread> writers;
                for (int t = 0; t < threads; ++t)
                    writers.emplace_back([&, t] {
                        while (!go.load())
                            std::this_thread::yield();
                        for (int n = 0; !stop.load(); ++n) {
                            (void)LogManager::instance().isEnabled(
                                LogManager::LogIndex{unsigned(100 + t * 50 + n % 50), names[t][n % 50].c_str()});
                            logtest::writeLine({1, "TEVT_STORM"}, lines[t]);
                        }
                    });
                slowAllocations = true;
                go = true;
                // A writer is inside its first query by now.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                int hung = 0;
                for (int f = 0; f < forks; ++f) {
                    const pid_t child = fork();
                    if (child == 0) {
                        alarm(10);
                        slowAllocations = false;
                        logtest::writeLine({1, "TEVT_STORM"}, childLines[f]);
                        (void)LogManager::instance().isEnabled(LogManager::LogIndex{90, "TEVT_STORM_CHILD"});
                        std::exit(0);
                    }
                    int status = 0;
                    if (child < 0 || !waitLimited(child, status, 15) || !endedCleanly(status)) ++hung;
                    slowAllocations = false;
                }
                stop = true;
                for (std::thread& w : writers)
                    w.join();
                if (hung != 0) _exit(10 + hung);
            },
            120);
        ASSERT_TRUE(logtest::exitedCleanly(o)) << o << " (exit status 10 + n: n children hung or failed)";
        const std::string text = logtest::readFile(file);
        for (int f = 0; f < forks; ++f)
            ASSERT_EQ(logtest::countLines(text, " child " + std::to_string(f)), 1) << "child " << f;
    }
}

// The log is a FIFO whose reader has stopped reading, and the pipe is full.
// fork() returns at once: the pipe takes what it can now (nothing), and the
// rest stays with the parent, which writes it when the reader goes on. No
// line is written twice.
TEST(HostFaults, ForkNeverWaitsForAPipeWhoseReaderStopped) {
    logtest::TempDir dir;
    const std::string fifo = dir.file("fifo"), received = dir.file("received.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const logtest::Outcome o = logtest::runInChild(
        dir,
        [&] {
            int go[2];
            if (pipe(go) != 0) _exit(20);
            const pid_t reader = fork();
            if (reader == 0) {
                // Holds the FIFO open, reads nothing until told, then all.
                alarm(60);
                close(go[1]);
                const int in = open(fifo.c_str(), O_RDONLY);
                const int out = open(received.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                char c;
                if (in < 0 || out < 0 || read(go[0], &c, 1) != 1) _exit(21);
                char block[4096];
                for (ssize_t n; (n = read(in, block, sizeof block)) > 0;)
                    if (write(out, block, std::size_t(n)) != n) _exit(22);
                _exit(0);
            }
            // A writer of the test's own fills the pipe to the brim.
            int filler;
            do
                filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            while (filler < 0 && errno == ENXIO);
            if (filler < 0) _exit(23);
            const std::string fill = "filler line\n";
            std::size_t filled = 0;
            while (write(filler, fill.data(), fill.size()) == ssize_t(fill.size()))
                ++filled;
            // About 24 KiB of lines, held in the stream's buffer.
            const LogManager::LogIndex index = logtest::channel(30, "TEVT_STALLED", {fifo.c_str()});
            for (int n = 0; n < 1000; ++n)
                logtest::writeLine(index, "parent line " + std::to_string(n));
            const pid_t child = fork();
            if (child == 0) {
                logtest::writeLine(index, "child line");
                std::exit(0); // waits at exit for the reader, like any pipe writer
            }
            // fork() has returned: now the reader may go on.
            if (write(go[1], "x", 1) != 1) _exit(24);
            close(filler);
            int status = 0;
            if (!waitLimited(child, status, 20) || !endedCleanly(status)) _exit(25);
            std::ofstream(dir.file("filled")) << filled;
            std::exit(0); // the parent's lines go out now, then the reader sees the end
        },
        30);
    ASSERT_TRUE(logtest::exitedCleanly(o)) << o << " (killed by signal 14: fork() waited for the reader)";
    // The reader ends at the end of the FIFO, after the parent's exit.
    for (int tenth = 0; tenth < 200 && logtest::countLines(logtest::readFile(received), " parent line 999") == 0;
         ++tenth)
        usleep(100000);
    const std::string text = logtest::readFile(received);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(logtest::countLines(text, " parent line " + std::to_string(n)), 1) << n;
    EXPECT_EQ(logtest::countLines(text, " child line"), 1);
    EXPECT_EQ(logtest::countLines(text, "filler line"), std::stoi(logtest::readFile(dir.file("filled"))));
}

// ---------------------------------------------------------------- signals

namespace {

const LogManager::LogIndex kSignalled{40, "TEVT_SIGNALLED"};
volatile sig_atomic_t handlerLines = 0;

// Logs from inside the handler: a whole line, through the calling order, to
// the stream the main thread is writing to. Nothing here allocates.
void loggingHandler(int) {
    const int saved = errno;
    if (LogManager::instance().isEnabled(kSignalled)) {
        const int n = handlerLines;
        handlerLines = n + 1;
        LogStream& stream = LogManager::instance().getLogStream(kSignalled);
        LogStreamLocker lock(&stream);
        stream.ostr() << "[h" << n << "]\n";
    }
    errno = saved;
}

// Takes the handler's lines out of text and counts each. At a line start a
// handler line has its own prefix; inside a main line it has none, and what
// follows it starts with the prefix a line start gets: another handler line's
// (the handler ran twice there) or, after the last, the main line's rest.
std::string withoutHandlerLines(const std::string& text, std::map<int, int>& seen) {
    static const std::regex token(R"(\[h(\d+)\]\n)");
    struct Token {
        std::size_t from, to;
    };
    std::vector<Token> tokens;
    for (std::sregex_iterator it(text.begin(), text.end(), token), end; it != end; ++it) {
        tokens.push_back({std::size_t(it->position(0)), std::size_t(it->position(0) + it->length(0))});
        ++seen[std::stoi((*it)[1])];
    }
    std::string rest;
    std::size_t at = 0;
    bool insideMainLine = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::size_t from = tokens[i].from;
        const bool prefixed = from >= 1 && text[from - 1] == ' ' && from - 1 >= at;
        const bool afterHandlerLine = i > 0 && prefixed && tokens[i - 1].to == from - 1;
        const bool ownLine = prefixed && (from == 1 || text[from - 2] == '\n');
        if (afterHandlerLine || ownLine) --from;
        if (!afterHandlerLine) insideMainLine = !ownLine;
        rest.append(text, at, from - at);
        at = tokens[i].to;
        const bool runEnds = i + 1 == tokens.size() || tokens[i + 1].from != at + 1;
        if (runEnds && insideMainLine && at < text.size() && text[at] == ' ') ++at;
    }
    return rest.append(text, at, std::string::npos);
}

} // namespace

// A timer every 200 microseconds runs a handler that logs while the main
// thread writes 200,000 lines. A handler's write that arrives while the
// library updates a buffer is dropped whole and counted in the file; any
// other lands where the main thread was, between two of its characters. So
// once the handler's lines are taken out again, every main line is there
// once and whole, and every handler line is there once or counted.
TEST(HostFaults, SignalHandlerThatLogsTearsNothingAndWritesNothingTwice) {
    for (const char* flush : {static_cast<const char*>(nullptr), "line"}) {
        SCOPED_TRACE(flush != nullptr ? "line mode" : "buffered");
        logtest::TempDir dir;
        const std::string file = dir.file("signalled.log"), counts = dir.file("counts");
        constexpr int mainLines = kSlowRounds ? 40000 : 200000;
        const logtest::Outcome o = logtest::runInChild(
            dir,
            [&] {
                logtest::channel(0, "TEVT_SIGNALLED", {file.c_str(), nullptr, nullptr, flush});
                // Configured first: a handler's query that comes while its
                // thread configures a channel finds it disabled.
                (void)LogManager::instance().isEnabled(kSignalled);
                struct sigaction action {};
                action.sa_handler = &loggingHandler;
                sigemptyset(&action.sa_mask);
                action.sa_flags = SA_RESTART;
                sigaction(SIGUSR1, &action, nullptr);
                timer_t timer;
                sigevent event{};
                event.sigev_notify = SIGEV_SIGNAL;
                event.sigev_signo = SIGUSR1;
                if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) _exit(30);
                const itimerspec every{{0, 200000}, {0, 200000}};
                timer_settime(timer, 0, &every, nullptr);
                for (int n = 0; n < mainLines; ++n) {
                    LogStream& stream = LogManager::instance().getLogStream(kSignalled);
                    LogStreamLocker lock(&stream);
                    stream.ostr() << "main " << n << " carries a line of some length;\n";
                }
                timer_delete(timer);
                signal(SIGUSR1, SIG_IGN);
                std::ofstream(counts) << handlerLines;
            },
            120);
        ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
        int written = 0;
        std::istringstream(logtest::readFile(counts)) >> written;
        ASSERT_GT(written, 50) << "the timer hardly fired";
        const std::string text = logtest::readFile(file);
        ASSERT_EQ(text.find('\0'), std::string::npos);
        // The notes are whole lines of the file, written between two
        // handovers, which may fall between a main line's start (handed on
        // with a handler line written into its middle) and its rest.
        static const std::regex note(
            R"( tev_core: (\d+) lines \((\d+) bytes\) lost here: written from a signal handler during another write)");
        long dropped = 0;
        std::string withoutNotes;
        for (const std::string& line : logtest::lines(text)) {
            std::smatch m;
            if (std::regex_match(line, m, note))
                dropped += std::stol(m[1]);
            else
                withoutNotes += line + '\n';
        }
        std::map<int, int> handlerSeen;
        const std::string mains = withoutHandlerLines(withoutNotes, handlerSeen);
        static const std::regex mainLine(R"( main (\d+) carries a line of some length;)");
        std::vector<int> seen(mainLines, 0);
        std::vector<std::string> broken;
        for (const std::string& line : logtest::lines(mains)) {
            std::smatch m;
            if (std::regex_match(line, m, mainLine))
                ++seen[std::size_t(std::stoi(m[1]))];
            else
                broken.push_back(line);
        }
        EXPECT_TRUE(broken.empty()) << broken.size() << " torn lines, the first: \"" << broken.front() << "\"";
        for (int n = 0; n < mainLines; ++n)
            ASSERT_EQ(seen[std::size_t(n)], 1) << "main line " << n;
        for (const auto& [n, times] : handlerSeen)
            ASSERT_EQ(times, 1) << "handler line " << n;
        // Each line the handler wrote is in the file once or counted, and
        // none both.
        EXPECT_EQ(long(handlerSeen.size()) + dropped, long(written));
    }
}

// ---------------------------------------------------------------- privilege

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs the installed host as user (dropping root first when user is not
// root) with the variables naming existing and fresh; returns what it printed.
std::string runHost(const std::string& host, uid_t user, gid_t group, const std::string& existing,
                    const std::string& fresh) {
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 || setresuid(user, user, user) != 0)
            _exit(70);
        const std::string log = "TEVT_PRIV_LOG=" + existing, newLog = "TEVT_PRIV_NEW_LOG=" + fresh;
        char* const argv[] = {const_cast<char*>(host.c_str()), nullptr};
        char* const envp[] = {const_cast<char*>(log.c_str()), const_cast<char*>(newLog.c_str()), nullptr};
        execve(host.c_str(), argv, envp);
        _exit(71);
    }
    close(out[1]);
    std::string printed;
    char block[256];
    for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;)
        printed.append(block, std::size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        printed += "[host ended with status " + std::to_string(status) + "]";
    return printed;
}

void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

// Whether user can read the library the installed host loads: a build tree
// under a private directory keeps the unprivileged rows from running at all.
bool userReachesLibrary(uid_t user, gid_t group) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 || setresuid(user, user, user) != 0)
            _exit(70);
        _exit(access(TEV_CORE_LIBRARY, R_OK) == 0 && access(TEV_PRIVILEGED_HOST, R_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct PrivilegeRow {
    const char* name;
    const char* label;
    gid_t fileGroup; // the installed host's group; its owner is root
    mode_t mode;
    uid_t runAs;
    gid_t runGroup;
    bool honoured;
};

// The first rows gain privilege by running as nobody a program that belongs
// to root; the setgid row run by root gains a group it lacks, and needs no
// other user to reach the build tree.
const PrivilegeRow kPrivilegeRows[] = {
    {"SetuidRootRunByNobody", "setuid root, run by nobody", 0, 04755, kNobody, kNogroup, false},
    {"SetgidRootRunByNobody", "setgid root, run by nobody", 0, 02755, kNobody, kNogroup, false},
    {"SetgidNogroupRunByRoot", "setgid nogroup, run by root", kNogroup, 02755, 0, 0, false},
    {"PlainRunByRoot", "plain program run by root", 0, 0755, 0, 0, true},
};

void PrintTo(const PrivilegeRow& row, std::ostream* out) { *out << row.label; }

class PrivilegedHost : public ::testing::TestWithParam<PrivilegeRow> {};

} // namespace

// A privileged host run with a user's variables, which would have it empty a
// file only root may write and create a root-owned one. The library ignores
// them there and logs nothing. The same program run by root without a
// privilege gained honours them, which shows the files are the ones the
// variables name.
TEST_P(PrivilegedHost, IgnoresTheEnvironment) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to install a setuid program and switch users";
#if defined(TEV_TEST_EMULATED)
    GTEST_SKIP() << "the host would run under an emulator, which does not pass its credentials on to it";
#endif
    const PrivilegeRow& row = GetParam();
    if (row.runAs != 0 && !userReachesLibrary(row.runAs, row.runGroup))
        GTEST_SKIP() << "user " << row.runAs << " cannot read " << TEV_CORE_LIBRARY;
    logtest::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string host = dir.file("host"), rootOnly = dir.file("root-only"), privateDir = dir.file("private"),
                      fresh = privateDir + "/created.log";
    copyFile(TEV_PRIVILEGED_HOST, host);
    ASSERT_EQ(chown(host.c_str(), 0, row.fileGroup), 0);
    ASSERT_EQ(chmod(host.c_str(), row.mode), 0);
    std::ofstream(rootOnly) << "root's own text\n";
    ASSERT_EQ(chmod(rootOnly.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(privateDir.c_str(), 0755), 0);
    const std::string printed = runHost(host, row.runAs, row.runGroup, rootOnly, fresh);
    if (row.honoured) {
        EXPECT_EQ(printed, "enabled=1\n");
        EXPECT_EQ(logtest::readFile(rootOnly), " Enter PrivilegedHost::main\n Exit  PrivilegedHost::main\n");
        EXPECT_TRUE(std::filesystem::exists(fresh));
    } else {
        EXPECT_EQ(printed, "enabled=0\n");
        EXPECT_EQ(logtest::readFile(rootOnly), "root's own text\n");
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PrivilegedHost, ::testing::ValuesIn(kPrivilegeRows),
                         [](const ::testing::TestParamInfo<PrivilegeRow>& info) { return info.param.name; });

// ---------------------------------------------------------------- links

// A destination reached through a symbolic link in a sticky, world-writable
// directory is refused when the link's owner is neither the process's user
// nor the directory's owner, whether or not the kernel protects such links
// itself; every other link is followed.
TEST(HostFaults, LinkPlantedInASharedDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give links and directories other owners";
    struct Row {
        const char* label;
        mode_t directoryMode;
        uid_t directoryOwner;
        uid_t linkOwner;
        bool throughDirectory; // the link names a directory on the way
        bool refused;
    };
    const Row rows[] = {
        {"planted by another user", 01777, 0, kNobody, false, true},
        {"a planted link among the directories", 01777, 0, kNobody, true, true},
        {"the process's own link", 01777, 0, 0, false, false},
        {"the directory owner's link", 01777, kNobody, kNobody, false, false},
        {"a directory that is not sticky", 0777, 0, kNobody, false, false},
    };
    unsigned number = 50;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logtest::TempDir dir;
        const std::string shared = dir.file("shared"), victimDir = dir.file("victim-dir"),
                          victim = victimDir + "/victim.log", link = shared + "/app.log", errors = dir.file("errors");
        ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
        ASSERT_EQ(chown(shared.c_str(), row.directoryOwner, 0), 0);
        ASSERT_EQ(chmod(shared.c_str(), row.directoryMode), 0);
        ASSERT_EQ(mkdir(victimDir.c_str(), 0755), 0);
        std::ofstream(victim) << "the victim's text\n";
        const std::string destination = row.throughDirectory ? shared + "/dir/victim.log" : link;
        if (row.throughDirectory)
            ASSERT_EQ(symlink(victimDir.c_str(), (shared + "/dir").c_str()), 0);
        else
            ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown((row.throughDirectory ? shared + "/dir" : link).c_str(), row.linkOwner, 0), 0);
        const unsigned index = number++;
        const logtest::Outcome o = logtest::runInChild(dir, [&] {
            standardErrorTo(errors);
            const LogManager::LogIndex channel = logtest::channel(index, "TEVT_LINKED", {destination.c_str()});
            logtest::writeLine(channel, "through the link");
            if (!LogManager::instance().isEnabled(channel)) _exit(40);
        });
        ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
        if (row.refused) {
            EXPECT_EQ(logtest::readFile(victim), "the victim's text\n");
            EXPECT_EQ(logtest::readFile(errors), "tev_core: cannot open TEVT_LINKED_LOG=\"" + destination +
                                                     "\": a symbolic link in a sticky world-writable directory, "
                                                     "owned by another user\n");
        } else {
            EXPECT_EQ(logtest::readFile(victim), " through the link\n");
            EXPECT_EQ(logtest::readFile(errors), "");
        }
    }
}

// ---------------------------------------------------------------- misconfiguration

// A configuration that loses text is named once, in one line on standard
// error; a sound one prints nothing. Each row configures its channels in a
// fresh child, queries them several times, and also from a forked child,
// which inherits what was said.
TEST(HostFaults, MisconfigurationIsNamedOnceOnStandardError) {
    struct Row {
        const char* label;
        std::function<void(const logtest::TempDir&)> configure;
        std::function<std::string(const logtest::TempDir&)> expected;
    };
    auto query = [](const LogManager::LogIndex& index, int times) {
        for (int t = 0; t < times; ++t)
            logtest::writeLine(index, "text");
    };
    const Row rows[] = {
        {"a destination in a missing folder",
         [&](const logtest::TempDir& d) {
             const std::string missing = d.file("missing/folder.log");
             query(logtest::channel(1, "TEVT_MISSING", {missing.c_str()}), 3);
             // Another channel with the same destination shares the stream.
             query(logtest::channel(2, "TEVT_MISSING_TOO", {missing.c_str()}), 3);
             if (!LogManager::instance().isEnabled({1, "TEVT_MISSING"})) _exit(41);
         },
         [](const logtest::TempDir& d) {
             return "tev_core: cannot open TEVT_MISSING_LOG=\"" + d.file("missing/folder.log") +
                    "\": No such file or directory\n";
         }},
        {"two names of one channel number",
         [&](const logtest::TempDir&) {
             query(logtest::channel(7, "TEVT_ALPHA"), 2);
             logtest::channel(7, "TEVT_BETA", {nullptr});
             logtest::channel(7, "TEVT_GAMMA", {nullptr});
             for (int t = 0; t < 3; ++t) {
                 // Served the first name's settings: enabled, to standard output.
                 if (!LogManager::instance().isEnabled({7, "TEVT_BETA"})) _exit(42);
                 if (!LogManager::instance().isEnabled({7, "TEVT_ALPHA"})) _exit(43);
             }
             (void)LogManager::instance().isEnabled({7, "TEVT_GAMMA"});
         },
         [](const logtest::TempDir&) {
             return std::string("tev_core: channel 7 is named TEVT_ALPHA and TEVT_BETA; TEVT_BETA is served "
                                "TEVT_ALPHA's settings\n"
                                "tev_core: channel 7 is named TEVT_ALPHA and TEVT_GAMMA; TEVT_GAMMA is served "
                                "TEVT_ALPHA's settings\n");
         }},
        {"levels that are not numbers",
         [&](const logtest::TempDir&) {
             query(logtest::channel(10, "TEVT_HIGH", {"cout", "high"}), 2);
             query(logtest::channel(11, "TEVT_TRAILING", {"cout", "5x"}), 2);
             query(logtest::channel(12, "TEVT_EMPTY", {"cout", ""}), 2);
             query(logtest::channel(13, "TEVT_BLANKS", {"cout", " 7 "}), 2);
             query(logtest::channel(14, "TEVT_NO_DESTINATION", {nullptr, "debug"}), 2);
         },
         [](const logtest::TempDir&) {
             return std::string("tev_core: TEVT_HIGH_LEVEL=\"high\" is not a number; read as 0\n"
                                "tev_core: TEVT_TRAILING_LEVEL=\"5x\" is not a number; read as 5\n"
                                "tev_core: TEVT_EMPTY_LEVEL=\"\" is not a number; read as 0\n"
                                "tev_core: TEVT_NO_DESTINATION_LEVEL=\"debug\" is not a number; read as 0\n");
         }},
        {"a sound configuration",
         [&](const logtest::TempDir& d) {
             const std::string file = d.file("sound.log");
             query(logtest::channel(20, "TEVT_SOUND", {file.c_str(), "3", "threadid;datetime", "line"}), 3);
             query(logtest::channel(21, "TEVT_SOUND_OUT", {"cout", "-2"}), 3);
             query(logtest::channel(22, "TEVT_SOUND_OFF", {nullptr}), 3);
         },
         [](const logtest::TempDir&) { return std::string(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        logtest::TempDir dir;
        const std::string errors = dir.file("errors");
        const logtest::Outcome o = logtest::runInChild(dir, [&] {
            standardErrorTo(errors);
            row.configure(dir);
            std::cout.flush();
            const pid_t child = fork();
            if (child == 0) {
                row.configure(dir);
                std::exit(0);
            }
            int status = 0;
            if (!waitLimited(child, status, 20) || !endedCleanly(status)) _exit(44);
        });
        ASSERT_TRUE(logtest::exitedCleanly(o)) << o;
        EXPECT_EQ(logtest::readFile(errors), row.expected(dir));
    }
}
