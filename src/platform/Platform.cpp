// SPDX-License-Identifier: Apache-2.0
#include <tev_core/platform/Platform.h>

#include "platform/Environment.h"
#include "platform/System.h"

#include <cerrno>
#include <cstdlib>

// ---------------------------------------------------------------- SimpleTimer

// The member initialisers zero the counter fields although nothing reads them
// before writing them, so that copying an idle timer copies defined values.
SimpleTimer::SimpleTimer() noexcept = default;

SimpleTimer& SimpleTimer::operator=(const SimpleTimer&) noexcept = default;

SimpleTimer::~SimpleTimer() = default;

void SimpleTimer::startTimer() noexcept {
    startTick = getTimerTick();
    started = true;
    stopped = false;
}

void SimpleTimer::stopTimer() noexcept {
    stopTick = getTimerTick();
    stopped = true;
}

double SimpleTimer::getElapsedTime(int unit) noexcept {
    frequency = getTimerFrequency();
    elapsed = -1.0;
    const double multiplier = unit == Milliseconds ? 1000.0 : unit == Microseconds ? 1000000.0 : 0.0;
    if (frequency != 0 && started) {
        if (!stopped) stopTimer();
        // The quotient first, then the product: the rounding of the result
        // does not depend on the size of the interval.
        if (multiplier != 0.0) elapsed = double(stopTick - startTick) * (multiplier / double(frequency));
    }
    return elapsed;
}

long long SimpleTimer::getTimerFrequency() noexcept { return TEV::detail::monotonicFrequency(); }

long long SimpleTimer::getTimerTick() noexcept { return TEV::detail::monotonicTicks(); }

namespace TEV {

// ---------------------------------------------------------------- ThreadID

namespace detail {

namespace {

// Lower-case hexadecimal, at least four digits; returns the length.
unsigned formatThreadId(std::uint32_t id, char (&text)[8]) noexcept {
    static const char hexDigits[] = "0123456789abcdef";
    char reversed[8];
    unsigned count = 0;
    do {
        reversed[count++] = hexDigits[id & 0xF];
        id >>= 4;
    } while (id != 0);
    while (count < 4)
        reversed[count++] = '0';
    for (unsigned i = 0; i < count; ++i)
        text[i] = reversed[count - 1 - i];
    return count;
}

// The one record of the calling thread: the system call costs hundreds of
// nanoseconds and log prefixes want the text on every line. Zero-initialised
// and trivially destructible, so no thread pays before its first use.
thread_local ThreadIdentity threadIdentity = {0, 0, {}};

} // namespace

const ThreadIdentity& currentThread() noexcept {
    ThreadIdentity& identity = threadIdentity;
    if (__builtin_expect(identity.length == 0, 0)) {
        identity.id = systemThreadId();
        identity.length = static_cast<unsigned char>(formatThreadId(identity.id, identity.text));
    }
    return identity;
}

void forgetCurrentThread() noexcept { threadIdentity.length = 0; }

} // namespace detail

ThreadID::ThreadID() noexcept : id(detail::currentThreadId()) {}

std::string ThreadID::asString() const {
    const detail::ThreadIdentity& self = detail::currentThread();
    if (self.id == id) return std::string(self.text, self.length);
    char text[8];
    return std::string(text, detail::formatThreadId(id, text));
}

// ---------------------------------------------------------------- processors

// A variable that gives no usable count ("0", "-4", "x4") is read as no
// variable at all: 1 would starve a host's pool on any machine.
int getNumberOfCores() noexcept {
    const int savedErrno = errno;
    const char* value = detail::environmentValue("NUMBER_OF_PROCESSORS");
    int count = value != nullptr ? detail::parseDecimalInt(value) : 0;
    if (count <= 0) count = detail::availableProcessors();
    errno = savedErrno;
    return count > 0 ? count : 1;
}

} // namespace TEV
