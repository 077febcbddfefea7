// SPDX-License-Identifier: Apache-2.0
#include "Demos.h"

#include <tev_core.h>

#include <iostream>

int main() {
    // The macros are the headers' version, the call the library's: a host
    // built against one release and run with another can tell.
    if (TEV::versionNumber() != TEV_CORE_VERSION) {
        std::cerr << "built against tev_core " << TEV_CORE_VERSION_STRING << ", running with " << TEV::versionString()
                  << "\n";
        return 1;
    }
    std::cout << "tev_core " << TEV::versionString() << " example host\n";
    runMathDemo();
    runRegionsDemo();
    runKernelsDemo();
    runLoggingDemo();
    runHalfDemo();
    return 0;
}
