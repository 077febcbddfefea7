// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// Platform services: a stopwatch, the identity of the calling thread and the
/// processor count. None of them locks or throws; apart from
/// ThreadID::asString and the control-group files getNumberOfCores reads,
/// they allocate nothing.

#include <tev_core/Export.h>

#include <cstdint>
#include <string>

/// A stopwatch on the system's monotonic high-resolution counter. An object
/// must not be used by two threads at once: reading it writes to it.
/// \ingroup platform
class SimpleTimer {
public:
    /// The units getElapsedTime() accepts, Milliseconds (0) and Microseconds
    /// (1). It takes a plain int, so any other value compiles and gives -1.0.
    enum Unit : int { Milliseconds = 0, Microseconds = 1 };

    /// An idle timer: never started, so getElapsedTime() gives -1.0.
    TEV_API SimpleTimer() noexcept;
    /// Copies the whole state, a running measurement included; the copy then
    /// runs on its own.
    SimpleTimer(const SimpleTimer&) noexcept = default;
    /// Copies the whole state, a running measurement included.
    TEV_API SimpleTimer& operator=(const SimpleTimer&) noexcept;
    TEV_API ~SimpleTimer();

    /// Begins a new measurement, from any state.
    TEV_API void startTimer() noexcept;
    /// Records the stop tick; on a timer that was never started it stays idle.
    /// Stopping again moves the stop tick to now.
    TEV_API void stopTimer() noexcept;
    /// The interval of the current measurement in milliseconds (unit 0) or
    /// microseconds (unit 1); a running timer is stopped by the read, so
    /// later reads give the same interval. Returns -1.0 when the timer was
    /// never started, the counter is unavailable, or the unit is neither 0
    /// nor 1 (a running timer is stopped all the same).
    TEV_API double getElapsedTime(int unit) noexcept;

private:
    long long getTimerFrequency() noexcept;
    long long getTimerTick() noexcept;

    std::int64_t startTick = 0;
    std::int64_t stopTick = 0;
    std::int64_t frequency = 0;
    double elapsed = -1.0;
    bool started = false;
    bool stopped = false;
};

namespace TEV {

/// \addtogroup platform
/// @{

/// The identity of the thread that constructed the value: the system's 32-bit
/// thread identifier, unique among the live threads of the process. Nothing
/// ties the value to the thread's lifetime.
class ThreadID {
public:
    /// The identity of the calling thread.
    TEV_API ThreadID() noexcept;
    /// Copies the identifier; the copy names the same thread, whichever
    /// thread holds it.
    ThreadID(const ThreadID&) noexcept = default;
    /// Copies the identifier.
    ThreadID& operator=(const ThreadID&) noexcept = default;

    /// The identifier in lower-case hexadecimal, at least four digits, with
    /// no prefix. May throw std::bad_alloc.
    TEV_API std::string asString() const;

    /// True when both name the same identifier. A thread that has ended and
    /// one that reuses its identifier compare equal.
    friend bool operator==(const ThreadID& a, const ThreadID& b) noexcept { return a.id == b.id; }
    /// The negation of ==.
    friend bool operator!=(const ThreadID& a, const ThreadID& b) noexcept { return a.id != b.id; }
    /// The identifiers' numeric order: a strict order for sorted containers,
    /// with no meaning about the threads themselves.
    friend bool operator<(const ThreadID& a, const ThreadID& b) noexcept { return a.id < b.id; }

private:
    std::uint32_t id;
};

/// The number of processors the host should plan for, read afresh on every
/// call. NUMBER_OF_PROCESSORS, when set to a positive number, wins: it is read
/// as strtol reads it (leading digits, the rest ignored; values beyond int are
/// clamped). Otherwise, and also when the variable gives no positive number
/// ("0", "-4", "x4"), the processors this process may run on: on Linux its
/// affinity mask, limited by a cgroup CPU quota (quota over period, rounded
/// up); on Windows its affinity within its processor group. Never less than
/// 1; errno is left as it was. A process that runs with more privilege than
/// its user (setuid, setgid, raised capabilities) ignores the variable.
TEV_API int getNumberOfCores() noexcept;

/// @}

} // namespace TEV
