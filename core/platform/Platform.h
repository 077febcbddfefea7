#pragma once

// Platform services: a stopwatch, the identity of the calling thread and the
// processor count. None of them locks; apart from ThreadID::asString they
// neither allocate nor throw.

#include <tev_core/Export.h>

#include <cstdint>
#include <string>

// A stopwatch on the system's monotonic high-resolution counter. An object
// must not be used by two threads at once: reading it writes to it.
class SimpleTimer {
public:
    enum Unit : int { Milliseconds = 0, Microseconds = 1 };

    TEV_API SimpleTimer() noexcept;
    SimpleTimer(const SimpleTimer&) noexcept = default;
    TEV_API SimpleTimer& operator=(const SimpleTimer&) noexcept;
    TEV_API ~SimpleTimer();

    // Begins a new measurement, from any state.
    TEV_API void startTimer() noexcept;
    // Records the stop tick; on a timer that was never started it stays idle.
    TEV_API void stopTimer() noexcept;
    // The interval of the current measurement in milliseconds (unit 0) or
    // microseconds (unit 1); a running timer is stopped by the read. Returns
    // -1.0 when the timer was never started, the counter is unavailable, or
    // the unit is neither 0 nor 1.
    TEV_API double getElapsedTime(int unit) noexcept;

private:
    long long getTimerFrequency() noexcept;
    long long getTimerTick() noexcept;

    std::int64_t startTick;
    std::int64_t stopTick;
    std::int64_t frequency;
    double elapsed;
    bool started;
    bool stopped;
};

namespace TEV {

// The identity of the thread that constructed the value: the system's 32-bit
// thread identifier, unique among the live threads of the process. Nothing
// ties the value to the thread's lifetime.
class ThreadID {
public:
    TEV_API ThreadID() noexcept;
    ThreadID(const ThreadID&) noexcept = default;
    ThreadID& operator=(const ThreadID&) noexcept = default;

    // The identifier in lower-case hexadecimal, at least four digits.
    TEV_API std::string asString() const;

    friend bool operator==(const ThreadID& a, const ThreadID& b) noexcept { return a.id == b.id; }
    friend bool operator!=(const ThreadID& a, const ThreadID& b) noexcept { return a.id != b.id; }
    friend bool operator<(const ThreadID& a, const ThreadID& b) noexcept { return a.id < b.id; }

private:
    std::uint32_t id;
};

// NUMBER_OF_PROCESSORS read with atoi on every call, or 1 when that is not a
// positive number. The processor itself is not queried.
TEV_API int getNumberOfCores() noexcept;

} // namespace TEV
