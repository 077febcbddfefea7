// SPDX-License-Identifier: Apache-2.0
#include "Demos.h"

#include <tev_core.h>

#include <cmath>

// A traced section. It writes nothing unless the channel is switched on, e.g.
//   TEV_DEMO_LOG=cout TEV_DEMO_LEVEL=1 TEV_DEMO_PREFIX="threadid;datetime" ./tev_host
// TEV_DEMO_LOG may also name a file.

namespace {

using namespace TEV::Logging;

const LogManager::LogIndex demoChannel{0, "TEV_DEMO"};

// A levelled message, written in the registry-then-stream order.
void note(int level, const char* text, double value) {
    if (!LogManager::instance().isEnabled(level, demoChannel)) return;
    LogStream& stream = LogManager::instance().getLogStream(demoChannel);
    LogStreamLocker lock(&stream);
    stream.ostr() << text << value << '\n';
}

double filterTile(int tile) {
    FunctionLogger trace("Filter", "tile", demoChannel);
    double sum = 0;
    for (int i = 1; i <= 1000; ++i)
        sum += std::sqrt(double(i * (tile + 1)));
    note(2, "tile sum ", sum);
    return sum;
}

double filterFrame() {
    FunctionLogger trace("Filter", "frame", demoChannel);
    SimpleTimer timer;
    timer.startTimer();
    double total = 0;
    for (int tile = 0; tile < 2; ++tile)
        total += filterTile(tile);
    note(1, "frame took (ms) ", timer.getElapsedTime(SimpleTimer::Milliseconds));
    note(1, "processors: ", TEV::getNumberOfCores());
    return total;
}

} // namespace

void runLoggingDemo() { filterFrame(); }
