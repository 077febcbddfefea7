// SPDX-License-Identifier: Apache-2.0
#pragma once

// The few operating-system services the tests use beside the library: the
// environment, the system's own thread identifier, temporary directories, the
// local-time conversion, and whether separate processes can be forked.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace testsystem {

#if defined(_WIN32)
constexpr bool kCanFork = false;
// The C run-time's environment holds no empty values: setting one removes
// the variable.
constexpr bool kEmptyValueUnsets = true;
#else
constexpr bool kCanFork = true;
constexpr bool kEmptyValueUnsets = false;
#endif

// Sets the variable, or removes it when value is null. The library reads the
// same environment through the C run-time's getenv.
inline void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

inline void setVariable(const std::string& name, const char* value) { setVariable(name.c_str(), value); }

// The identifier the operating system gives the calling thread.
inline std::uint32_t systemThreadId() {
#if defined(_WIN32)
    return static_cast<std::uint32_t>(GetCurrentThreadId());
#else
    return static_cast<std::uint32_t>(syscall(SYS_gettid));
#endif
}

inline std::tm localTime(std::time_t t) {
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

// Applies a change of the TZ variable to the local-time conversion.
inline void applyTimeZone() {
#if defined(_WIN32)
    _tzset();
#else
    tzset();
#endif
}

// Creates a new directory under the system's temporary directory; empty when
// that fails.
inline std::filesystem::path makeTemporaryDirectory(const std::string& stem) {
    std::random_device seed;
    std::mt19937 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / (stem + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) return candidate;
    }
    return {};
}

} // namespace testsystem
