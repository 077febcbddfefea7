// SPDX-License-Identifier: Apache-2.0
#pragma once

// Helpers shared by the logging tests: temporary directories, whole-file
// reads, child processes, and a normal form of prefixed text.

#include "support/TestSystem.h"

#include <tev_core.h>

#include <cstdio>
#include <cstdlib>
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

// Runs body in a child process that then ends through exit(0), so that the
// process's exit list runs (the registry closes its files there), and
// returns the child's exit status, or -1 when it did not exit normally. The
// child shares nothing with this process but the environment and dir, where
// it leaves what the parent reads.
//
// Where processes fork, the child is a fork. On Windows the test program
// runs again with a filter that selects just the current test, and with
// kChildDirectoryVariable naming dir: the test runs from its start in a
// fresh process, its TempDir is dir, and this call runs body there.
inline int runInChild(const TempDir& dir, const std::function<void()>& body) {
    std::cout.flush();
    std::fflush(nullptr);
#if defined(_WIN32)
    if (childDirectory() != nullptr) {
        body();
        std::exit(0);
    }
    char program[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return -1;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return -1;
    const std::string quotedProgram = std::string("\"") + program + "\"";
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    testsystem::setVariable(kChildDirectoryVariable, dir.path().string().c_str());
    const intptr_t status = _spawnl(_P_WAIT, program, quotedProgram.c_str(), filter.c_str(), nullptr);
    testsystem::setVariable(kChildDirectoryVariable, nullptr);
    return status < 0 ? -1 : static_cast<int>(status);
#else
    (void)dir;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        body();
        std::exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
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
