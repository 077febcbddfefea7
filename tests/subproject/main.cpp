// SPDX-License-Identifier: Apache-2.0
#include <tev_core.h>

#include <iostream>

namespace {

// Host program that compares versionNumber() with the header's TEV_CORE_VERSION, checks one float2
// sum and writes it to a log channel if enabled; the exit status is 0 only when both checks hold.
const TEV::Logging::LogManager::LogIndex hostChannel{0, "SUBPROJECT_HOST"};

} // namespace

int main() {
    using namespace TEV;
    using namespace TEV::Logging;
    bool ok = versionNumber() == TEV_CORE_VERSION;
    {
        FunctionLogger trace("Host", "main", hostChannel);
        float2 sum = float2(1, 2) + float2(3, 4);
        ok = ok && sum == float2(4, 6);
        // Logging never changes ok, so a disabled channel still passes.
        if (LogManager::instance().isEnabled(1, hostChannel)) {
            LogStream& stream = LogManager::instance().getLogStream(hostChannel);
            LogStreamLocker lock(&stream);
            stream.ostr() << "float2 sum " << sum << '\n';
        }
    }
    std::cout << "tev_core " << versionString() << ", subproject host: " << (ok ? "ok" : "FAILED") << std::endl;
    return ok ? 0 : 1;
}
