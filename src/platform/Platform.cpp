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

namespace {

// The text of the last identifier formatted on this thread; log prefixes ask
// for the same one over and over. Trivially constructible, so no thread pays
// for it before its first use.
struct ThreadIdText {
    std::uint32_t id;
    unsigned char length; // 0: empty
    char digits[8];
};
thread_local ThreadIdText lastThreadIdText = {0, 0, {}};

} // namespace

ThreadID::ThreadID() noexcept : id(detail::currentThreadId()) {}

std::string ThreadID::asString() const {
    ThreadIdText& text = lastThreadIdText;
    if (text.length == 0 || text.id != id) {
        static const char hexDigits[] = "0123456789abcdef";
        char reversed[8];
        unsigned count = 0;
        std::uint32_t rest = id;
        do {
            reversed[count++] = hexDigits[rest & 0xF];
            rest >>= 4;
        } while (rest != 0);
        while (count < 4)
            reversed[count++] = '0';
        for (unsigned i = 0; i < count; ++i)
            text.digits[i] = reversed[count - 1 - i];
        text.id = id;
        text.length = static_cast<unsigned char>(count);
    }
    return std::string(text.digits, text.length);
}

// ---------------------------------------------------------------- processors

// A variable that gives no usable count ("0", "-4", "x4") is read as no
// variable at all: 1 would starve a host's pool on any machine.
int getNumberOfCores() noexcept {
    const int savedErrno = errno;
    const char* value = std::getenv("NUMBER_OF_PROCESSORS");
    int count = value != nullptr ? detail::parseDecimalInt(value) : 0;
    if (count <= 0) count = detail::availableProcessors();
    errno = savedErrno;
    return count > 0 ? count : 1;
}

} // namespace TEV
