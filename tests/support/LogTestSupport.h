// SPDX-License-Identifier: Apache-2.0
#pragma once

// Helpers shared by the logging tests: temporary directories, whole-file
// reads, child processes, and a normal form of prefixed text.

#include "support/TestSystem.h"

#include <tev_core.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace logtest {

// Set in a child process that re-executes one test (see runInChild): the
// directory of the parent's TempDir, which the child's TempDir then is.
constexpr const char* kChildDirectoryVariable = "TEV_TEST_CHILD_DIRECTORY";

inline const char* childDirectory() {
    const char* value = std::getenv(kChildDirectoryVariable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the scope. In a re-executed child, the
// parent's directory, which the parent removes.
class TempDir {
public:
    TempDir()
        : path_(childDirectory() != nullptr ? std::filesystem::path(childDirectory())
                                            : testsystem::makeTemporaryDirectory("tev_log_")),
          owned_(childDirectory() == nullptr) {}
    ~TempDir() {
        std::error_code ignored;
        if (owned_) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
    bool owned_;
};

// In text mode: log files follow the platform's line ends, which this turns
// back into '\n'.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// How a child process ended.
struct Outcome {
    bool exited; // by exit(), with code; otherwise killed by signal
    int code;
    int signal;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return o.exited ? out << "exit status " << o.code : out << "killed by signal " << o.signal;
}

inline bool exitedCleanly(const Outcome& o) { return o.exited && o.code == 0; }

// Runs body in a child process that then ends through exit(0), so that the
// process's exit list runs (the registry closes its files there), unless
// body ends it otherwise; returns how the child ended. A child that takes
// longer than timeLimit seconds is killed by SIGALRM, so that a hang fails
// the test instead of stalling the suite. The child shares nothing with this
// process but the environment and dir, where it leaves what the parent reads.
//
// Where processes fork, the child is a fork. On Windows the test program
// runs again with a filter that selects just the current test, and with
// kChildDirectoryVariable naming dir: the test runs from its start in a
// fresh process, its TempDir is dir, and this call runs body there; the
// test's own time limit covers it.
inline Outcome runInChild(const TempDir& dir, const std::function<void()>& body, unsigned timeLimit = 60) {
    std::cout.flush();
    std::fflush(nullptr);
#if defined(_WIN32)
    (void)timeLimit;
    if (childDirectory() != nullptr) {
        body();
        std::exit(0);
    }
    char program[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return {false, -1, -1};
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return {false, -1, -1};
    const std::string quotedProgram = std::string("\"") + program + "\"";
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    testsystem::setVariable(kChildDirectoryVariable, dir.path().string().c_str());
    const intptr_t status = _spawnl(_P_WAIT, program, quotedProgram.c_str(), filter.c_str(), nullptr);
    testsystem::setVariable(kChildDirectoryVariable, nullptr);
    return status < 0 ? Outcome{false, -1, -1} : Outcome{true, static_cast<int>(status), 0};
#else
    (void)dir;
    const pid_t child = fork();
    if (child < 0) return {false, -1, -1};
    if (child == 0) {
        alarm(timeLimit);
        body();
        std::exit(0);
    }
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != child) return {false, -1, -1};
    return WIFEXITED(status) ? Outcome{true, WEXITSTATUS(status), 0} : Outcome{false, -1, WTERMSIG(status)};
#endif
}

constexpr const char* kNoForkReason =
    "needs a forked child whose exit list runs apart from this process; Windows cannot fork";

// Replaces every date-and-time text with "D" and every occurrence of the
// given thread text at the start of a line with "T", so that prefixed output
// can be compared with fixed expectations.
inline std::string normalise(const std::string& text, const std::string& threadText) {
    static const std::regex date(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)");
    std::string result = std::regex_replace(text, date, "D");
    result = std::regex_replace(result, std::regex("(^|\n)" + threadText + " "), "$1T ");
    return result;
}

inline std::string currentThreadText() { return TEV::ThreadID().asString(); }

} // namespace logtest

namespace logtest {

// Standard output as the registry's "cout" streams see it. The first call
// points std::cout at a string buffer for the rest of the process; a test
// calls it before its first query, so that the registry's standard-output
// stream, bound to std::cout's buffer when it is created, writes here. Read
// it only while no thread is logging.
class CapturedStandardOutput {
public:
    static CapturedStandardOutput& get() {
        static CapturedStandardOutput capture;
        return capture;
    }
    // Everything written since the last call.
    std::string take() {
        std::string text = buffer.str();
        buffer.str(std::string());
        return text;
    }

    ~CapturedStandardOutput() { std::cout.rdbuf(original); }

private:
    CapturedStandardOutput() : buffer(), original(std::cout.rdbuf(&buffer)) {}
    std::stringbuf buffer;
    std::streambuf* original;
};

} // namespace logtest

namespace logtest {

// Everything the registry's "cout" streams wrote since the last call; the
// first call captures standard output for the rest of the process.
inline std::string takeStandardOutput() { return CapturedStandardOutput::get().take(); }

// The variables of a channel, unset where null.
struct ChannelVariables {
    const char* log = "cout";
    const char* level = nullptr;
    const char* prefix = nullptr;
    const char* flush = nullptr;
    const char* append = nullptr;
};

// Sets the channel's variables (capturing standard output first when the
// destination is "cout") and returns its index; the channel is configured on
// its first query, which this does not make.
inline TEV::Logging::LogManager::LogIndex channel(unsigned number, const char* name,
                                                  const ChannelVariables& variables = ChannelVariables()) {
    if (variables.log != nullptr && std::strcmp(variables.log, "cout") == 0) CapturedStandardOutput::get();
    const std::string prefix(name);
    testsystem::setVariable(prefix + "_LOG", variables.log);
    testsystem::setVariable(prefix + "_LEVEL", variables.level);
    testsystem::setVariable(prefix + "_PREFIX", variables.prefix);
    testsystem::setVariable(prefix + "_FLUSH", variables.flush);
    testsystem::setVariable(prefix + "_APPEND", variables.append);
    return TEV::Logging::LogManager::LogIndex{number, name};
}

// One line through the calling order: the query, the stream, its lock.
inline void writeLine(const TEV::Logging::LogManager::LogIndex& index, const std::string& text) {
    using TEV::Logging::LogManager;
    if (!LogManager::instance().isEnabled(index)) return;
    TEV::Logging::LogStream& stream = LogManager::instance().getLogStream(index);
    TEV::Logging::LogStreamLocker lock(&stream);
    stream.ostr() << text << '\n';
}

// How many lines of text are exactly line.
inline int countLines(const std::string& text, const std::string& line) {
    int found = 0;
    for (const std::string& l : lines(text))
        found += l == line;
    return found;
}

} // namespace logtest
