#pragma once

// Helpers shared by the logging tests: temporary directories, whole-file
// reads, forked children, and a normal form of prefixed text.

#include "TestSystem.h"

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

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace logtest {

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the scope.
class TempDir {
public:
    TempDir() : path_(testsystem::makeTemporaryDirectory("tev_log_")) {}
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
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

// Runs body in a forked child that then ends through exit(0), so that the
// process's exit list runs (the registry closes its files there). Returns the
// child's exit status, or -1 when it did not exit normally. Where processes
// cannot be forked (testsystem::kCanFork), the callers skip.
inline int runInChild(const std::function<void()>& body) {
#if defined(_WIN32)
    (void)body;
    return -1;
#else
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        body();
        std::exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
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
